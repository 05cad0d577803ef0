#include "formats/CodedFrame.h"

#include <algorithm>

#include "framework/TBitmap.h"
#include "platform/FileSystem.h"

namespace {

bool IsTiff(FrameFormat format) {
    return format == FrameFormat::Tif || format == FrameFormat::Tiff;
}

// The whole file, closed again at once: the save may replace it (the
// destination is source folder 1), which Windows refuses while it is open.
void ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    platform::InputFile file(path);
    if (file.Size() > SIZE_MAX) throw platform::FileError("too large for memory");
    const size_t size = size_t(file.Size());
    if (size > bytes.capacity()) {
        // Let go of the smaller buffer before taking the larger: a vector
        // grown in place copies into twice its size with both held, and a
        // frame in flight would hold three files' bytes instead of one.
        // Some room on top, as the next frames' files differ a little.
        std::vector<uint8_t>().swap(bytes);
        bytes.reserve(size + size / 16);
    }
    bytes.resize(size);
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t read = file.ReadAt(done, bytes.data() + done, bytes.size() - done);
        if (read == 0) break;  // shorter than when it was opened: decoding tells
        done += read;
    }
    bytes.resize(done);
}

// Each format's functions under one name, for the steps they share.
void DecodeImage(const std::vector<uint8_t>& bytes, png::Image& image) {
    png::Decode(bytes.data(), bytes.size(), TBitmap::MaxPixelBytes(), image);
}
void DecodeImage(const std::vector<uint8_t>& bytes, tiffframe::Image& image) {
    tiffframe::Decode(bytes.data(), bytes.size(), TBitmap::MaxPixelBytes(), image);
}
void DecodeImage(const std::vector<uint8_t>& bytes, exrframe::Image& image) {
    exrframe::Decode(bytes.data(), bytes.size(), TBitmap::MaxPixelBytes(), image);
}
void ReadLayout(const std::vector<uint8_t>& bytes, png::Layout& layout) {
    layout = png::ReadLayout(bytes.data(), bytes.size());
}
void ReadLayout(const std::vector<uint8_t>& bytes, tiffframe::Layout& layout) {
    layout = tiffframe::ReadLayout(bytes.data(), bytes.size());
}
void ReadLayout(const std::vector<uint8_t>& bytes, exrframe::Layout& layout) {
    layout = exrframe::ReadLayout(bytes.data(), bytes.size());
}
void DecodeAveraging(const std::vector<uint8_t>& bytes, png::Image& one) {
    png::DecodeAveraging(bytes.data(), bytes.size(), one.layout, one.pixels.data());
}
void DecodeAveraging(const std::vector<uint8_t>& bytes, tiffframe::Image& one) {
    tiffframe::DecodeAveraging(bytes.data(), bytes.size(), one.layout, one.pixels.data());
}
void DecodeAveraging(const std::vector<uint8_t>& bytes, exrframe::Image& one) {
    exrframe::DecodeAveraging(bytes.data(), bytes.size(), one.layout, one.pixels.data());
}

void DecodeInto(const std::vector<uint8_t>& bytes, const png::Layout& layout, const png::Take& take) {
    png::DecodeInto(bytes.data(), bytes.size(), layout, take);
}
void DecodeInto(const std::vector<uint8_t>& bytes, const tiffframe::Layout& layout, const tiffframe::Take& take) {
    tiffframe::DecodeInto(bytes.data(), bytes.size(), layout, take);
}
void DecodeInto(const std::vector<uint8_t>& bytes, const exrframe::Layout& layout, const exrframe::Take& take) {
    exrframe::DecodeInto(bytes.data(), bytes.size(), layout, take);
}

// How each format lays out its decoded samples, for the accumulator.
std::vector<SamplePlane> PlanesOf(const png::Layout& layout) {
    const SampleKind kind = layout.bitDepth == 8 ? SampleKind::U8 : SampleKind::U16BE;
    return {{kind, layout.RowBytes() * size_t(layout.height)}};
}
std::vector<SamplePlane> PlanesOf(const tiffframe::Layout& layout) {
    const bool real = layout.sampleFormat == 3;  // SAMPLEFORMAT_IEEEFP
    const SampleKind kind = layout.bitsPerSample == 8    ? SampleKind::U8
                            : layout.bitsPerSample == 16 ? (real ? SampleKind::Half : SampleKind::U16)
                                                         : (real ? SampleKind::Float : SampleKind::U32);
    return {{kind, size_t(layout.Bytes())}};
}
std::vector<SamplePlane> PlanesOf(const exrframe::Layout& layout) {
    std::vector<SamplePlane> planes;
    for (size_t c = 0; c < layout.channels.size(); ++c) {
        const exrframe::SampleType type = layout.channels[c].type;
        const SampleKind kind = type == exrframe::SampleType::Uint   ? SampleKind::U32
                                : type == exrframe::SampleType::Half ? SampleKind::Half
                                                                     : SampleKind::Float;
        planes.push_back({kind, layout.ChannelBytes(c)});
    }
    return planes;
}
size_t BytesOf(const png::Layout& part) { return part.RowBytes() * size_t(part.height); }
size_t BytesOf(const tiffframe::Layout& part) { return size_t(part.Bytes()); }
size_t BytesOf(const exrframe::Layout& part) { return size_t(part.Bytes()); }

// Where each source's pixels lie in the picture: the two are paired as
// stored, so they must lie alike.
CodedStep PlacementStep(const png::Layout&, const png::Layout&) { return CodedStep::Done; }
CodedStep PlacementStep(const tiffframe::Layout& one, const tiffframe::Layout& two) {
    return one.orientation == two.orientation ? CodedStep::Done : CodedStep::OrientationDiffers;
}
CodedStep PlacementStep(const exrframe::Layout& one, const exrframe::Layout& two) {
    return one.SamePlace(two) ? CodedStep::Done : CodedStep::WindowDiffers;
}

CodedStep StepOf(const png::Error& error, CodedStep unreadable, CodedStep unsupported) {
    return error.fault == png::Fault::Unsupported ? unsupported : unreadable;
}

// Reads the file whole and then works on its bytes; Unreadable covers
// every failure but a layout refused.
template <typename Then>
CodedStep ReadThen(const std::string& path, std::vector<uint8_t>& bytes, CodedStep unreadable, CodedStep unsupported,
                   Then then) {
    try {
        ReadWholeFile(path, bytes);
        then();
        return CodedStep::Done;
    } catch (const png::Error& error) {
        return StepOf(error, unreadable, unsupported);
    } catch (...) {
        return unreadable;
    }
}

// Reads and decodes.
template <typename Image>
CodedStep Decode(const std::string& path, std::vector<uint8_t>& bytes, Image& image, CodedStep unreadable,
                 CodedStep unsupported) {
    return ReadThen(path, bytes, unreadable, unsupported, [&] { DecodeImage(bytes, image); });
}

// Reads the file and the layout its header tells.
template <typename Layout>
CodedStep ReadHeader(const std::string& path, std::vector<uint8_t>& bytes, Layout& layout, CodedStep unreadable,
                     CodedStep unsupported) {
    return ReadThen(path, bytes, unreadable, unsupported, [&] { ReadLayout(bytes, layout); });
}

}  // namespace

uint64_t CodedReference::DecodedBytes() const {
    if (IsTiff(format)) return tiff.Bytes();
    if (format == FrameFormat::Exr) return exr.Bytes();
    return uint64_t(png.RowBytes()) * uint64_t(png.height);
}

FrameFormat FormatOfFrameFile(const std::string& path, bool tiffName) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t start[8] = {};
    try {
        platform::InputFile file(path);
        if (file.ReadAt(0, start, sizeof start) != sizeof start) return FrameFormat::Bmp;
    } catch (const platform::FileError&) {
        return FrameFormat::Bmp;
    }
    if (std::equal(start, start + sizeof start, kPngSignature)) return FrameFormat::Png;
    const bool tiff = (start[0] == 'I' && start[1] == 'I' && start[2] == 42 && start[3] == 0) ||
                      (start[0] == 'M' && start[1] == 'M' && start[2] == 0 && start[3] == 42);
    if (tiff) return tiffName ? FrameFormat::Tiff : FrameFormat::Tif;
    if (start[0] == 0x76 && start[1] == 0x2F && start[2] == 0x31 && start[3] == 0x01) return FrameFormat::Exr;
    return FrameFormat::Bmp;
}

CodedStep ReadCodedReference(FrameFormat format, const std::string& path, CodedReference& reference) {
    reference.format = format;
    try {
        std::vector<uint8_t> bytes;
        ReadWholeFile(path, bytes);
        if (IsTiff(format))
            reference.tiff = tiffframe::ReadLayout(bytes.data(), bytes.size());
        else if (format == FrameFormat::Exr)
            reference.exr = exrframe::ReadLayout(bytes.data(), bytes.size());
        else
            reference.png = png::ReadLayout(bytes.data(), bytes.size());
        return CodedStep::Done;
    } catch (const png::Error& error) {
        return error.fault == png::Fault::Unsupported ? CodedStep::Source1Unsupported : CodedStep::Source1Unreadable;
    } catch (...) {
        return CodedStep::Source1Unreadable;
    }
}

template <typename Image>
CodedStep CodedFrame::AverageImages(const std::string& source1, const std::string& source2, Image& one,
                                    const decltype(Image::layout)& reference,
                                    const std::function<void()>& nextStep) {
    nextStep();
    CodedStep step = Decode(source1, file_, one, CodedStep::Source1Unreadable, CodedStep::Source1Unsupported);
    if (step != CodedStep::Done) return step;
    nextStep();
    // Source 2's bytes go where source 1's were: what the output keeps of a
    // file is in one. Its samples are averaged into source 1's as they are
    // decoded, once its header passes the checks: a frame in flight holds
    // one decoded frame, not two.
    decltype(Image::layout) two;
    step = ReadHeader(source2, file_, two, CodedStep::Source2Unreadable, CodedStep::Source2Unsupported);
    if (step != CodedStep::Done) return step;
    nextStep();
    if (one.layout.height != reference.height || two.height != reference.height) return CodedStep::HeightDiffers;
    if (one.layout.width != reference.width || two.width != reference.width) return CodedStep::WidthDiffers;
    step = PlacementStep(one.layout, two);
    if (step != CodedStep::Done) return step;
    if (!one.layout.SameSamples(reference) || !two.SameSamples(reference)) return CodedStep::SamplesDiffer;
    nextStep();
    try {
        DecodeAveraging(file_, one);
    } catch (const png::Error& error) {
        return StepOf(error, CodedStep::Source2Unreadable, CodedStep::Source2Unsupported);
    } catch (...) {
        return CodedStep::Source2Unreadable;
    }
    return CodedStep::Done;
}

// Source 1 decoded whole keeps what the output takes over (chunks, tags,
// header) and is the first part of the sum; each other source is added as
// it is decoded, into the same accumulator, its bytes where the last one's
// were; the mean goes back into source 1's samples for the save.
template <typename Image>
CodedStep CodedFrame::WeighImages(const std::vector<std::string>& sources, const std::vector<uint32_t>& weights,
                                  Image& one, const decltype(Image::layout)& reference,
                                  const std::function<void()>& nextStep) {
    failedSource_ = 0;
    nextStep();
    CodedStep step = Decode(sources[0], file_, one, CodedStep::Source1Unreadable, CodedStep::Source1Unsupported);
    if (step != CodedStep::Done) return step;
    if (one.layout.height != reference.height) return CodedStep::HeightDiffers;
    if (one.layout.width != reference.width) return CodedStep::WidthDiffers;
    if (!one.layout.SameSamples(reference)) return CodedStep::SamplesDiffer;
    nextStep();
    uint64_t total = 0;
    for (uint32_t weight : weights) total += weight;
    mean_.Start(PlanesOf(one.layout), total);
    mean_.Add(0, one.pixels.data(), one.pixels.size(), weights[0]);
    for (size_t i = 1; i < sources.size(); ++i) {
        failedSource_ = i;
        decltype(Image::layout) other;
        step = ReadHeader(sources[i], file_, other, CodedStep::Source2Unreadable, CodedStep::Source2Unsupported);
        if (step != CodedStep::Done) return step;
        nextStep();
        if (other.height != reference.height) return CodedStep::HeightDiffers;
        if (other.width != reference.width) return CodedStep::WidthDiffers;
        step = PlacementStep(one.layout, other);
        if (step != CodedStep::Done) return step;
        if (!other.SameSamples(reference)) return CodedStep::SamplesDiffer;
        const uint32_t weight = weights[i];
        try {
            DecodeInto(file_, one.layout, [&](const decltype(other)& part, size_t offset, const uint8_t* samples) {
                mean_.Add(offset, samples, BytesOf(part), weight);
            });
        } catch (const png::Error& error) {
            return StepOf(error, CodedStep::Source2Unreadable, CodedStep::Source2Unsupported);
        } catch (...) {
            return CodedStep::Source2Unreadable;
        }
        nextStep();
    }
    mean_.Finish(one.pixels.data());
    return CodedStep::Done;
}

CodedStep CodedFrame::Average(const std::vector<std::string>& sources, const std::vector<uint32_t>& weights,
                              const CodedReference& reference, const std::function<void()>& nextStep) {
    const std::vector<uint32_t> reduced = ReducedWeights(weights);
    if (IsPlainPair(reduced)) {
        const CodedStep step = Average(sources[0], sources[1], reference, nextStep);
        failedSource_ = step == CodedStep::Source2Unreadable || step == CodedStep::Source2Unsupported ? 1 : 0;
        return step;
    }
    format_ = reference.format;
    if (IsTiff(format_)) return WeighImages(sources, reduced, tiff1_, reference.tiff, nextStep);
    if (format_ == FrameFormat::Exr) return WeighImages(sources, reduced, exr1_, reference.exr, nextStep);
    return WeighImages(sources, reduced, png1_, reference.png, nextStep);
}

CodedStep CodedFrame::Average(const std::string& source1, const std::string& source2,
                              const CodedReference& reference, const std::function<void()>& nextStep) {
    format_ = reference.format;
    if (IsTiff(format_)) return AverageImages(source1, source2, tiff1_, reference.tiff, nextStep);
    if (format_ == FrameFormat::Exr) return AverageImages(source1, source2, exr1_, reference.exr, nextStep);
    return AverageImages(source1, source2, png1_, reference.png, nextStep);
}

platform::PendingFile CodedFrame::Save(const std::string& path) {
    if (IsTiff(format_))
        tiffframe::Encode(tiff1_.layout, tiff1_.pixels.data(), tiff1_, file_);
    else if (format_ == FrameFormat::Exr)
        exrframe::Encode(exr1_.layout, exr1_.pixels.data(), exr1_, file_);
    else
        png::Encode(png1_.layout, png1_.pixels.data(), png1_, file_);
    return platform::PendingFile(path, {platform::ConstBytes{file_.data(), file_.size()}});
}

Digest128 CodedFrame::SavedDigest(uint64_t& size) const {
    size = file_.size();
    return DigestOf(file_.data(), file_.size());
}
