#include "formats/CodedFrame.h"

#include <algorithm>

#include "framework/TBitmap.h"
#include "platform/FileSystem.h"

namespace {

// The whole file, closed again at once: the save may replace it (the
// destination is source folder 1), which Windows refuses while it is open.
void ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    platform::InputFile file(path);
    if (file.Size() > SIZE_MAX) throw platform::FileError("too large for memory");
    bytes.resize(size_t(file.Size()));
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t read = file.ReadAt(done, bytes.data() + done, bytes.size() - done);
        if (read == 0) break;  // shorter than when it was opened: decoding tells
        done += read;
    }
    bytes.resize(done);
}

// Reads and decodes; Unreadable covers every failure but a layout refused.
CodedStep Decode(const std::string& path, std::vector<uint8_t>& bytes, png::Image& image, CodedStep unreadable,
                 CodedStep unsupported) {
    try {
        ReadWholeFile(path, bytes);
        png::Decode(bytes.data(), bytes.size(), TBitmap::MaxPixelBytes(), image);
        return CodedStep::Done;
    } catch (const png::Error& error) {
        return error.fault == png::Fault::Unsupported ? unsupported : unreadable;
    } catch (...) {
        return unreadable;
    }
}

}  // namespace

FrameFormat FormatOfFrameFile(const std::string& path) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t start[8] = {};
    try {
        platform::InputFile file(path);
        if (file.ReadAt(0, start, sizeof start) == sizeof start &&
            std::equal(start, start + sizeof start, kPngSignature))
            return FrameFormat::Png;
    } catch (const platform::FileError&) {
    }
    return FrameFormat::Bmp;
}

CodedStep ReadCodedReference(FrameFormat format, const std::string& path, CodedReference& reference) {
    reference.format = format;
    try {
        std::vector<uint8_t> bytes;
        ReadWholeFile(path, bytes);
        reference.png = png::ReadLayout(bytes.data(), bytes.size());
        return CodedStep::Done;
    } catch (const png::Error& error) {
        return error.fault == png::Fault::Unsupported ? CodedStep::Source1Unsupported : CodedStep::Source1Unreadable;
    } catch (...) {
        return CodedStep::Source1Unreadable;
    }
}

CodedStep CodedFrame::Average(const std::string& source1, const std::string& source2,
                              const CodedReference& reference, const std::function<void()>& nextStep) {
    nextStep();
    CodedStep step = Decode(source1, file_, image1_, CodedStep::Source1Unreadable, CodedStep::Source1Unsupported);
    if (step != CodedStep::Done) return step;
    nextStep();
    // Source 2's bytes go where source 1's were: only its chunks are kept, in image1_.
    step = Decode(source2, file_, image2_, CodedStep::Source2Unreadable, CodedStep::Source2Unsupported);
    if (step != CodedStep::Done) return step;
    nextStep();
    const png::Layout& one = image1_.layout;
    const png::Layout& two = image2_.layout;
    if (one.height != reference.png.height || two.height != reference.png.height) return CodedStep::HeightDiffers;
    if (one.width != reference.png.width || two.width != reference.png.width) return CodedStep::WidthDiffers;
    if (!one.SameSamples(reference.png) || !two.SameSamples(reference.png)) return CodedStep::SamplesDiffer;
    nextStep();
    png::Average(one, image1_.pixels.data(), image1_.pixels.data(), image2_.pixels.data());
    return CodedStep::Done;
}

platform::PendingFile CodedFrame::Save(const std::string& path) {
    png::Encode(image1_.layout, image1_.pixels.data(), image1_, file_);
    return platform::PendingFile(path, {platform::ConstBytes{file_.data(), file_.size()}});
}
