// libFuzzer entry: any bytes through the PNG reader, averaging and writer.
// A file that decodes must hold exactly its layout's samples, average with
// itself to itself, and encode to a file that decodes to the same samples
// and keeps the same chunks. Built and run by tools/fuzz --png.
#include <cstdio>
#include <cstdlib>

#include "formats/PngFrame.h"

namespace {

constexpr uint64_t kMaxPixelBytes = uint64_t(4) << 20;

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "png round trip: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    png::Image image;
    try {
        png::Decode(data, size, kMaxPixelBytes, image);
    } catch (const png::Error&) {
        return 0;
    }
    const png::Layout& layout = image.layout;
    if (layout.bitDepth != 8 && layout.bitDepth != 16) Broken("a depth the job does not average");
    if (image.pixels.size() != layout.RowBytes() * size_t(layout.height)) Broken("pixels of another size");
    std::vector<uint8_t> mean(image.pixels.size());
    png::Average(layout, mean.data(), image.pixels.data(), image.pixels.data());
    if (mean != image.pixels) Broken("a mean of a frame with itself is not the frame");
    std::vector<uint8_t> file;
    try {
        png::Encode(layout, mean.data(), image, file);
    } catch (const png::Error&) {
        Broken("a decoded frame does not encode");
    }
    png::Image again;
    try {
        png::Decode(file.data(), file.size(), kMaxPixelBytes, again);
    } catch (const png::Error& error) {
        std::fprintf(stderr, "%s\n", error.what.c_str());
        Broken("a written frame does not decode");
    }
    if (again.pixels != image.pixels) Broken("written samples differ");
    if (again.chunksBefore != image.chunksBefore || again.chunksAfter != image.chunksAfter)
        Broken("written chunks differ");
    return 0;
}
