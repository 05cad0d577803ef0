// libFuzzer entry: any bytes through the TIFF reader, averaging and writer.
// A file that decodes must hold exactly its layout's samples, average with
// itself to itself (floats: NaNs aside), and encode to a file that decodes
// to the same layout and samples. Built and run by tools/fuzz --tiff.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/TiffFrame.h"

namespace {

constexpr uint64_t kMaxPixelBytes = uint64_t(4) << 20;

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "tiff round trip: %s\n", what);
    std::abort();
}

// Equal samples, where a NaN equals a NaN.
bool SameSamples(const tiffframe::Layout& layout, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return false;
    if (layout.sampleFormat != 3) return a == b;
    if (layout.bitsPerSample == 16) {
        for (size_t i = 0; i + 2 <= a.size(); i += 2) {
            uint16_t x, y;
            std::memcpy(&x, &a[i], 2);
            std::memcpy(&y, &b[i], 2);
            const auto nan = [](uint16_t h) { return (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0; };
            if (!(x == y || (nan(x) && nan(y)))) return false;
        }
        return true;
    }
    for (size_t i = 0; i + 4 <= a.size(); i += 4) {
        float x, y;
        std::memcpy(&x, &a[i], 4);
        std::memcpy(&y, &b[i], 4);
        if (!(x == y || (std::isnan(x) && std::isnan(y)))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tiffframe::Image image;
    try {
        tiffframe::Decode(data, size, kMaxPixelBytes, image);
    } catch (const tiffframe::Error&) {
        return 0;
    }
    const tiffframe::Layout& layout = image.layout;
    if (image.pixels.size() != layout.Bytes()) Broken("pixels of another size");
    std::vector<uint8_t> mean(image.pixels.size());
    tiffframe::Average(layout, mean.data(), image.pixels.data(), image.pixels.data());
    if (!SameSamples(layout, mean, image.pixels)) Broken("a mean of a frame with itself is not the frame");
    std::vector<uint8_t> file;
    try {
        tiffframe::Encode(layout, mean.data(), image, file);
    } catch (const tiffframe::Error& error) {
        std::fprintf(stderr, "%s\n", error.what.c_str());
        Broken("a decoded frame does not encode");
    }
    tiffframe::Image again;
    try {
        tiffframe::Decode(file.data(), file.size(), kMaxPixelBytes, again);
    } catch (const tiffframe::Error& error) {
        std::fprintf(stderr, "%s\n", error.what.c_str());
        Broken("a written frame does not decode");
    }
    if (!again.layout.SameSamples(layout) || again.layout.width != layout.width ||
        again.layout.height != layout.height)
        Broken("written layout differs");
    if (!SameSamples(layout, again.pixels, image.pixels)) Broken("written samples differ");
    return 0;
}
