// Builds small BMP files in memory, so each test shows its fault in a few bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BmpLayout {
    int32_t width = 1;
    int32_t height = 1;         // negative: stored top-down
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t headerSize = 40;   // 12 for an OS/2 core header; 40, 108, 124 ...
    uint16_t planes = 1;
    int32_t xPelsPerMeter = 2835;
    int32_t yPelsPerMeter = 2835;
    uint32_t colorCount = 0;    // colour-table entries written (and put in biClrUsed)
    // Pixel bytes as stored, row after row in stored order, padding included.
    // Empty: filled with a deterministic pattern of the right length.
    std::vector<uint8_t> pixels;
};

// File header, info header (40 bytes written, then cut or zero-extended to
// headerSize), the three colour masks after a 40-byte header of compression 3,
// the colour table (entry i holds bytes i, 255 - i, 3i, 128 + i), the pixels.
// A header size below 40 other than 12 gives a header of that many bytes.
std::vector<uint8_t> BuildBmp(const BmpLayout& layout);

// Row stride in bytes for the given width and bit count.
uint32_t RowStride(int32_t width, uint16_t bitCount);

// Offset of the pixel data that BuildBmp writes for layout.
uint32_t PixelOffset(const BmpLayout& layout);

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Byte offsets of BITMAPFILEHEADER and BITMAPINFOHEADER fields in a file.
namespace BmpField {
constexpr size_t kOffBits = 10;
constexpr size_t kInfoSize = 14;
constexpr size_t kWidth = 18;
constexpr size_t kHeight = 22;
constexpr size_t kSizeImage = 34;
constexpr size_t kClrUsed = 46;
}  // namespace BmpField

// Little-endian field access, for checking written headers and for patching
// fields that BmpLayout cannot express (offsets, counts beyond the file).
uint16_t Le16(const std::vector<uint8_t>& bytes, size_t offset);
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t offset);
void SetLe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
