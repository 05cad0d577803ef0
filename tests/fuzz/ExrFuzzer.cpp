// libFuzzer entry: any bytes through the OpenEXR reader, averaging and writer.
// A file that decodes must hold exactly its layout's samples, average with
// itself to itself (NaNs aside), and encode to a file that decodes
// to the same layout, and to the same samples unless written with a lossy
// compression (B44, DWA: each round rounds anew). Built and run by tools/fuzz --exr.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <OpenEXR/ImfHeader.h>

#include "formats/ExrFrame.h"

namespace {

constexpr uint64_t kMaxPixelBytes = uint64_t(4) << 20;

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "exr round trip: %s\n", what);
    std::abort();
}

// Equal samples, where a NaN equals a NaN (float and half channels).
bool SameSamples(const exrframe::Layout& layout, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return false;
    size_t offset = 0;
    for (size_t c = 0; c < layout.channels.size(); ++c) {
        const size_t bytes = layout.ChannelBytes(c);
        for (size_t i = offset; i < offset + bytes; i += layout.channels[c].type == exrframe::SampleType::Half ? 2 : 4) {
            if (layout.channels[c].type == exrframe::SampleType::Float) {
                float x, y;
                std::memcpy(&x, &a[i], 4);
                std::memcpy(&y, &b[i], 4);
                if (!(x == y || (std::isnan(x) && std::isnan(y)))) return false;
            } else if (layout.channels[c].type == exrframe::SampleType::Half) {
                uint16_t x, y;
                std::memcpy(&x, &a[i], 2);
                std::memcpy(&y, &b[i], 2);
                const bool nanX = (x & 0x7C00) == 0x7C00 && (x & 0x3FF) != 0;
                const bool nanY = (y & 0x7C00) == 0x7C00 && (y & 0x3FF) != 0;
                if (!(x == y || (nanX && nanY) || ((x | y) & 0x7FFF) == 0)) return false;
            } else if (std::memcmp(&a[i], &b[i], 4) != 0) {
                return false;
            }
        }
        offset += bytes;
    }
    return true;
}

// Whether a part's compression rounds what it stores (PXR24 stores floats
// at 24 bits, which a second round keeps).
bool Lossy(const exrframe::Image& image) {
    for (const Imf::Header& header : *static_cast<const std::vector<Imf::Header>*>(image.headers.get())) {
        switch (header.compression()) {
            case Imf::B44_COMPRESSION:
            case Imf::B44A_COMPRESSION:
            case Imf::DWAA_COMPRESSION:
            case Imf::DWAB_COMPRESSION: return true;
            default: break;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exrframe::Image image;
    try {
        exrframe::Decode(data, size, kMaxPixelBytes, image);
    } catch (const exrframe::Error&) {
        return 0;
    }
    const exrframe::Layout& layout = image.layout;
    if (image.pixels.size() != layout.Bytes()) Broken("pixels of another size");
    std::vector<uint8_t> mean(image.pixels.size());
    exrframe::Average(layout, mean.data(), image.pixels.data(), image.pixels.data());
    if (!SameSamples(layout, mean, image.pixels)) Broken("a mean of a frame with itself is not the frame");
    std::vector<uint8_t> file;
    try {
        exrframe::Encode(layout, mean.data(), image, file);
    } catch (const exrframe::Error& error) {
        std::fprintf(stderr, "%s\n", error.what.c_str());
        Broken("a decoded frame does not encode");
    }
    exrframe::Image again;
    try {
        exrframe::Decode(file.data(), file.size(), kMaxPixelBytes, again);
    } catch (const exrframe::Error& error) {
        std::fprintf(stderr, "%s\n", error.what.c_str());
        Broken("a written frame does not decode");
    }
    if (!again.layout.SameSamples(layout) || again.layout.width != layout.width ||
        again.layout.height != layout.height)
        Broken("written layout differs");
    if (!Lossy(image) && !SameSamples(layout, again.pixels, image.pixels)) Broken("written samples differ");
    return 0;
}
