// The BMP format as ZEFT reads and writes it: one parser of headers for
// TBitmap's loads and BitmapStream's opens, so that a file opens for
// streaming exactly when it would load, and one rule for short pixel data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "TBitmap.h"

namespace bmp {

[[noreturn]] void Fail(const std::string& fault);  // an EBitmapError naming the fault

// What a load learns from the headers: everything of an image but its pixels.
struct ImageInfo {
    TPixelFormat format = pfDevice;
    int32_t width = 0;
    int32_t height = 0;
    int32_t heightField = 0;  // as loaded: negative when stored top-down
    bool coreHeader = false;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    std::vector<uint8_t> colorTable;  // 4 bytes per entry, as loaded
    uint32_t pixelOffset = 0;
    size_t stride = 0;
    size_t pixelBytes = 0;  // 0 unless pf24bit
};

// Parses and checks every header before any memory for pixels is taken;
// EBitmapError for whatever makes the file fail to load, a 24-bit image of
// more than maxPixelBytes included. A 0-byte source gives an empty image
// (0 x 0, not pf24bit).
ImageInfo ReadImageInfo(ByteSource& source, uint64_t maxPixelBytes);

// Where row (0 = the top row) of the image is stored, counted in rows from
// the start of the pixel data.
size_t StoredRow(const ImageInfo& info, int32_t row);

// Fills buffer with count bytes from offset as far as the source holds
// them (as far as its size when it was opened, and as far as it still
// reaches); the bytes a short file lacks are zero.
void ReadPixelBytes(ByteSource& source, uint64_t offset, uint8_t* buffer, size_t count);

// BITMAPFILEHEADER, then BITMAPINFOHEADER and colour table, or BITMAPCOREHEADER.
std::vector<uint8_t> HeaderBytes(const ImageInfo& info);

}  // namespace bmp
