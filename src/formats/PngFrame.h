// PNG frames as the averaging job reads and writes them, through libpng:
// the samples at the file's own depth, and source 1's ancillary chunks
// (colour space, text, physical size, ...) carried into the output as they
// were, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace png {

// Greyscale, grey + alpha, RGB and RGBA at 8 or 16 bits a sample are read
// as stored. Palette images, greyscale below 8 bits and a colour key (tRNS
// on grey or RGB) are read as the colours they show: palette as RGB, or
// RGBA with its transparency; grey at 8 bits; a key as an alpha channel.
// The output is written in that layout: a palette cannot hold a mean.
struct Layout {
    int32_t width = 0;
    int32_t height = 0;
    int bitDepth = 0;   // 8 or 16, as read
    int colorType = 0;  // PNG_COLOR_TYPE_*, as read
    int channels = 0;
    bool shown = false;  // stored otherwise, read as the colours shown
    size_t RowBytes() const { return size_t(width) * size_t(channels) * size_t(bitDepth / 8); }
    bool SameSamples(const Layout& other) const {
        return bitDepth == other.bitDepth && colorType == other.colorType;
    }
};

enum class Fault { Unreadable, Unsupported };

struct Error {
    Fault fault;
    std::string what;
};

// A decoded PNG: rows end to end, top first, 16-bit samples big-endian as
// the file stores them; and the ancillary chunks around the image data.
struct Image {
    Layout layout;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> chunksBefore;  // whole chunks, as stored before the image data
    std::vector<uint8_t> chunksAfter;   // and after it
};

// Decodes a whole file, checked to its end (IEND, every CRC of the image);
// a pixel buffer above maxPixelBytes fails as Unreadable before it is
// taken. Throws Error; image is then unusable until the next Decode.
void Decode(const uint8_t* data, size_t size, uint64_t maxPixelBytes, Image& image);

// The layout alone, from the header: Throws Error like Decode.
Layout ReadLayout(const uint8_t* data, size_t size);

// Decodes a whole file of layout (anything else fails as Unreadable) and
// averages its samples into pixels as they come, a row at a time: no second
// decoded frame. Throws Error like Decode; pixels are then partly averaged.
void DecodeAveraging(const uint8_t* data, size_t size, const Layout& layout, uint8_t* pixels);

// What a decoding hands on as it goes: samples of part (whole rows) that
// belong at offset of the frame's pixels.
using Take = std::function<void(const Layout& part, size_t offset, const uint8_t* samples)>;
// Decodes a whole file of layout as DecodeAveraging does, each part handed
// to take, which must not throw. Throws Error like Decode.
void DecodeInto(const uint8_t* data, size_t size, const Layout& layout, const Take& take);

// out = (a + b) >> 1 sample by sample at the layout's depth; out may be a.
void Average(const Layout& layout, uint8_t* out, const uint8_t* a, const uint8_t* b);

// The PNG of pixels in layout (non-interlaced), with the chunks of chunks
// around its image data as they were stored in that file. Throws Error.
void Encode(const Layout& layout, const uint8_t* pixels, const Image& chunks, std::vector<uint8_t>& file);

}  // namespace png
