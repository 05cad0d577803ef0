#include "formats/ExrFrame.h"

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfVersion.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

namespace exrframe {
namespace {

class MemoryInput : public Imf::IStream {
public:
    MemoryInput(const uint8_t* data, size_t size) : Imf::IStream("frame"), data_(data), size_(size) {}
    bool read(char c[], int n) override {
        // A damaged offset may have sought past the end.
        if (n < 0 || position_ > size_ || uint64_t(n) > size_ - position_)
            throw std::runtime_error("the file ends early");
        std::memcpy(c, data_ + position_, size_t(n));
        position_ += uint64_t(n);
        return position_ < size_;
    }
    uint64_t tellg() override { return position_; }
    void seekg(uint64_t position) override { position_ = position; }
    void clear() override {}

private:
    const uint8_t* data_;
    uint64_t size_;
    uint64_t position_ = 0;
};

class MemoryOutput : public Imf::OStream {
public:
    explicit MemoryOutput(std::vector<uint8_t>& file) : Imf::OStream("frame"), file_(file) {}
    void write(const char c[], int n) override {
        if (position_ + uint64_t(n) > file_.size()) file_.resize(size_t(position_ + uint64_t(n)));
        std::memcpy(file_.data() + position_, c, size_t(n));
        position_ += uint64_t(n);
    }
    uint64_t tellp() override { return position_; }
    void seekp(uint64_t position) override { position_ = position; }

private:
    std::vector<uint8_t>& file_;
    uint64_t position_ = 0;
};

Imf::PixelType PixelTypeOf(SampleType type) {
    switch (type) {
        case SampleType::Uint: return Imf::UINT;
        case SampleType::Half: return Imf::HALF;
        case SampleType::Float: return Imf::FLOAT;
    }
    return Imf::HALF;
}

size_t BytesOf(SampleType type) {
    return type == SampleType::Half ? 2 : 4;
}

Layout LayoutOf(const Imf::Header& header) {
    const Imath::Box2i window = header.dataWindow();
    const int64_t width = int64_t(window.max.x) - window.min.x + 1;
    const int64_t height = int64_t(window.max.y) - window.min.y + 1;
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        throw Error{Fault::Unreadable, "no pixels"};
    Layout layout;
    layout.width = int32_t(width);
    layout.height = int32_t(height);
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
        const Imf::Channel& channel = it.channel();
        if (channel.xSampling != 1 || channel.ySampling != 1)
            throw Error{Fault::Unsupported, "a subsampled channel"};
        SampleType type = SampleType::Half;
        switch (channel.type) {
            case Imf::UINT: type = SampleType::Uint; break;
            case Imf::HALF: type = SampleType::Half; break;
            case Imf::FLOAT: type = SampleType::Float; break;
            default: throw Error{Fault::Unreadable, "an unknown sample type"};
        }
        layout.channels.push_back({it.name(), type});
    }
    if (layout.channels.empty()) throw Error{Fault::Unreadable, "no channels"};
    return layout;
}

// An attribute's size is only a claim, and the library takes the memory
// for it before it finds the file shorter: every header's attributes must
// fit in the file (name, type, size, value; an empty name ends a header, and
// an empty header the headers of a multi-part file).
bool AttributesFit(const uint8_t* data, size_t size, bool multiPart) {
    size_t offset = 8;
    do {
        for (;;) {
            if (offset >= size) return false;
            if (data[offset] == 0) {
                ++offset;
                break;
            }
            for (int text = 0; text < 2; ++text) {  // the name, then the type
                const void* end = std::memchr(data + offset, 0, size - offset);
                if (end == nullptr) return false;
                offset = size_t(static_cast<const uint8_t*>(end) - data) + 1;
            }
            if (size - offset < 4) return false;
            const uint32_t length = uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 |
                                    uint32_t(data[offset + 2]) << 16 | uint32_t(data[offset + 3]) << 24;
            offset += 4;
            if (length > size - offset) return false;
            offset += length;
        }
    } while (multiPart && offset < size && data[offset] != 0);
    return true;
}

// Deep and multi-part files, told before the library reads a part.
void CheckKind(const uint8_t* data, size_t size) {
    if (size < 8) throw Error{Fault::Unreadable, "not an EXR file"};
    int magic = 0, version = 0;
    std::memcpy(&magic, data, 4);
    std::memcpy(&version, data + 4, 4);
    if (!Imf::isImfMagic(reinterpret_cast<const char*>(data))) throw Error{Fault::Unreadable, "not an EXR file"};
    if (Imf::isNonImage(version)) throw Error{Fault::Unsupported, "a deep image"};
    if (!AttributesFit(data, size, (version & 0x1000) != 0)) throw Error{Fault::Unreadable, "the file ends early"};
}

// The library's exceptions, and any other, as the job's failures.
template <typename Step>
void Guarded(Step step) {
    try {
        step();
    } catch (const Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw Error{Fault::Unreadable, "no memory"};
    } catch (const std::exception& error) {
        throw Error{Fault::Unreadable, error.what()};
    }
}

// The nearest half to x (ties to even) through float: x rounded to float
// toward zero with the lost bits kept as its lowest bit (round to odd), so
// that the second rounding is as if the first had not happened.
half NearestHalf(double x) {
    float f = float(x);
    if (double(f) != x && std::isfinite(f)) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        if (std::fabs(double(f)) > std::fabs(x)) --bits;
        bits |= 1;
        std::memcpy(&f, &bits, 4);
    }
    return half(f);
}

}  // namespace

size_t Layout::ChannelBytes(size_t channel) const {
    return size_t(width) * size_t(height) * BytesOf(channels[channel].type);
}

uint64_t Layout::Bytes() const {
    uint64_t bytes = 0;
    for (const Channel& channel : channels) bytes += uint64_t(width) * uint64_t(height) * BytesOf(channel.type);
    return bytes;
}

Layout ReadLayout(const uint8_t* data, size_t size) {
    CheckKind(data, size);
    Layout layout;
    Guarded([&] {
        MemoryInput input(data, size);
        Imf::InputFile file(input, 1);
        layout = LayoutOf(file.header());
    });
    return layout;
}

void Decode(const uint8_t* data, size_t size, uint64_t maxPixelBytes, Image& image) {
    CheckKind(data, size);
    Guarded([&] {
        MemoryInput input(data, size);
        Imf::InputFile file(input, 1);
        image.layout = LayoutOf(file.header());
        const Layout& layout = image.layout;
        if (layout.Bytes() > maxPixelBytes || layout.Bytes() > SIZE_MAX)
            throw Error{Fault::Unreadable, "too large for memory"};
        image.pixels.resize(size_t(layout.Bytes()));
        const Imath::Box2i window = file.header().dataWindow();
        Imf::FrameBuffer frame;
        size_t offset = 0;
        for (size_t c = 0; c < layout.channels.size(); ++c) {
            const size_t sample = BytesOf(layout.channels[c].type);
            // The library addresses a sample as base + x * xStride + y * yStride
            // with the data window's coordinates.
            char* base = reinterpret_cast<char*>(image.pixels.data() + offset) -
                         (int64_t(window.min.x) * int64_t(sample) +
                          int64_t(window.min.y) * int64_t(layout.width) * int64_t(sample));
            frame.insert(layout.channels[c].name,
                         Imf::Slice(PixelTypeOf(layout.channels[c].type), base, sample, sample * size_t(layout.width)));
            offset += layout.ChannelBytes(c);
        }
        file.setFrameBuffer(frame);
        file.readPixels(window.min.y, window.max.y);
        image.header = std::make_shared<Imf::Header>(file.header());
    });
}

void DecodeAveraging(const uint8_t* data, size_t size, const Layout& layout, uint8_t* pixels) {
    DecodeInto(data, size, layout, [pixels](const Layout& part, size_t offset, const uint8_t* samples) {
        Average(part, pixels + offset, pixels + offset, samples);
    });
}

void DecodeInto(const uint8_t* data, size_t size, const Layout& layout, const Take& take) {
    CheckKind(data, size);
    Guarded([&] {
        MemoryInput input(data, size);
        Imf::InputFile file(input, 1);
        const Layout read = LayoutOf(file.header());
        if (read.width != layout.width || read.height != layout.height || !read.SameSamples(layout) ||
            layout.height <= 0)
            throw Error{Fault::Unreadable, "another size or channels"};
        const Imath::Box2i window = file.header().dataWindow();
        // Bands of rows, each channel's rows a plane of the band as in the
        // frame; a multiple of every compression's block of scan lines but
        // DWAB's (whose blocks the library keeps decoded between the reads).
        constexpr int32_t kBandRows = 64;
        const int32_t bandRows = std::min(kBandRows, layout.height);
        std::vector<uint8_t> band(size_t(layout.Bytes() / uint64_t(layout.height)) * size_t(bandRows));
        for (int32_t top = 0; top < layout.height; top += bandRows) {
            const int32_t rows = std::min(bandRows, layout.height - top);
            const int64_t firstY = int64_t(window.min.y) + top;
            Imf::FrameBuffer frame;
            size_t at = 0;
            for (const Channel& channel : layout.channels) {
                const size_t sample = BytesOf(channel.type);
                char* base = reinterpret_cast<char*>(band.data() + at) -
                             (int64_t(window.min.x) * int64_t(sample) + firstY * int64_t(layout.width) * int64_t(sample));
                frame.insert(channel.name,
                             Imf::Slice(PixelTypeOf(channel.type), base, sample, sample * size_t(layout.width)));
                at += size_t(layout.width) * size_t(bandRows) * sample;
            }
            file.setFrameBuffer(frame);
            file.readPixels(int(firstY), int(firstY + rows - 1));
            size_t plane = 0;
            at = 0;
            for (size_t c = 0; c < layout.channels.size(); ++c) {
                const size_t sample = BytesOf(layout.channels[c].type);
                Layout part;
                part.width = layout.width;
                part.height = rows;
                part.channels = {layout.channels[c]};
                take(part, plane + size_t(top) * size_t(layout.width) * sample, band.data() + at);
                plane += layout.ChannelBytes(c);
                at += size_t(layout.width) * size_t(bandRows) * sample;
            }
        }
    });
}

void Average(const Layout& layout, uint8_t* out, const uint8_t* a, const uint8_t* b) {
    size_t offset = 0;
    for (size_t c = 0; c < layout.channels.size(); ++c) {
        const size_t bytes = layout.ChannelBytes(c);
        switch (layout.channels[c].type) {
            case SampleType::Uint:
                for (size_t i = offset; i < offset + bytes; i += 4) {
                    uint32_t x, y;
                    std::memcpy(&x, a + i, 4);
                    std::memcpy(&y, b + i, 4);
                    const uint32_t mean = uint32_t((uint64_t(x) + y) >> 1);
                    std::memcpy(out + i, &mean, 4);
                }
                break;
            case SampleType::Half:
                for (size_t i = offset; i < offset + bytes; i += 2) {
                    half x, y;
                    std::memcpy(&x, a + i, 2);
                    std::memcpy(&y, b + i, 2);
                    const half mean = NearestHalf((double(float(x)) + double(float(y))) / 2);
                    std::memcpy(out + i, &mean, 2);
                }
                break;
            case SampleType::Float:
                for (size_t i = offset; i < offset + bytes; i += 4) {
                    float x, y;
                    std::memcpy(&x, a + i, 4);
                    std::memcpy(&y, b + i, 4);
                    const float mean = float((double(x) + double(y)) / 2);
                    std::memcpy(out + i, &mean, 4);
                }
                break;
        }
        offset += bytes;
    }
}

void Encode(const Layout& layout, const uint8_t* pixels, const Image& source, std::vector<uint8_t>& file) {
    file.clear();
    Guarded([&] {
        // Written in scan lines, as one part: a tiled or multi-part source's
        // own layout of the file goes, every other attribute stays. Copied
        // over rather than erased: Header::erase of OpenEXR 3.1 leaks.
        const Imf::Header& kept = *static_cast<const Imf::Header*>(source.header.get());
        Imf::Header header;
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            const std::string name = it.name();
            if (name != "tiles" && name != "type" && name != "chunkCount" && name != "name")
                header.insert(name, it.attribute());
        }
        const Imath::Box2i window = header.dataWindow();
        Imf::FrameBuffer frame;
        size_t offset = 0;
        for (size_t c = 0; c < layout.channels.size(); ++c) {
            const size_t sample = BytesOf(layout.channels[c].type);
            char* base = const_cast<char*>(reinterpret_cast<const char*>(pixels + offset)) -
                         (int64_t(window.min.x) * int64_t(sample) +
                          int64_t(window.min.y) * int64_t(layout.width) * int64_t(sample));
            frame.insert(layout.channels[c].name,
                         Imf::Slice(PixelTypeOf(layout.channels[c].type), base, sample, sample * size_t(layout.width)));
            offset += layout.ChannelBytes(c);
        }
        MemoryOutput output(file);
        Imf::OutputFile out(output, header, 1);
        out.setFrameBuffer(frame);
        out.writePixels(layout.height);
    });
}

}  // namespace exrframe
