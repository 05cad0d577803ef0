#include "BmpBuilder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

bool HasMasks(const BmpLayout& layout) {
    return layout.compression == 3 && layout.headerSize == kInfoHeaderSize;
}

uint32_t PixelBytes(const BmpLayout& layout) {
    return RowStride(layout.width, layout.bitCount) * static_cast<uint32_t>(std::llabs(layout.height));
}

std::vector<uint8_t> PatternPixels(size_t count) {
    std::vector<uint8_t> pixels(count);
    for (size_t i = 0; i < count; ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    return pixels;
}

void PutCoreHeader(std::vector<uint8_t>& out, const BmpLayout& layout) {
    Put32(out, kCoreHeaderSize);
    Put16(out, static_cast<uint16_t>(layout.width));
    Put16(out, static_cast<uint16_t>(layout.height));
    Put16(out, layout.planes);
    Put16(out, layout.bitCount);
}

void PutInfoHeader(std::vector<uint8_t>& out, const BmpLayout& layout) {
    size_t start = out.size();
    Put32(out, layout.headerSize);
    Put32(out, static_cast<uint32_t>(layout.width));
    Put32(out, static_cast<uint32_t>(layout.height));
    Put16(out, layout.planes);
    Put16(out, layout.bitCount);
    Put32(out, layout.compression);
    Put32(out, PixelBytes(layout));
    Put32(out, static_cast<uint32_t>(layout.xPelsPerMeter));
    Put32(out, static_cast<uint32_t>(layout.yPelsPerMeter));
    Put32(out, layout.colorCount);
    Put32(out, 0);  // biClrImportant
    out.resize(start + layout.headerSize, 0);
    if (HasMasks(layout)) {
        bool wide = layout.bitCount == 32;
        Put32(out, wide ? 0xFF0000 : 0xF800);
        Put32(out, wide ? 0x00FF00 : 0x07E0);
        Put32(out, wide ? 0x0000FF : 0x001F);
    }
}

void PutColorTable(std::vector<uint8_t>& out, const BmpLayout& layout) {
    for (uint32_t i = 0; i < layout.colorCount; ++i) {
        out.push_back(static_cast<uint8_t>(i));
        out.push_back(static_cast<uint8_t>(255 - i));
        out.push_back(static_cast<uint8_t>(3 * i));
        if (layout.headerSize != kCoreHeaderSize) out.push_back(static_cast<uint8_t>(128 + i));
    }
}

}  // namespace

uint32_t RowStride(int32_t width, uint16_t bitCount) {
    return static_cast<uint32_t>((uint64_t(uint32_t(width)) * bitCount + 31) / 32 * 4);
}

uint32_t PixelOffset(const BmpLayout& layout) {
    bool core = layout.headerSize == kCoreHeaderSize;
    return kFileHeaderSize + layout.headerSize + (HasMasks(layout) ? 12 : 0) +
           layout.colorCount * (core ? 3 : 4);
}

std::vector<uint8_t> BuildBmp(const BmpLayout& layout) {
    std::vector<uint8_t> pixels = layout.pixels.empty() ? PatternPixels(PixelBytes(layout)) : layout.pixels;
    uint32_t offset = PixelOffset(layout);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + static_cast<uint32_t>(pixels.size()));
    Put32(out, 0);
    Put32(out, offset);
    if (layout.headerSize == kCoreHeaderSize) {
        PutCoreHeader(out, layout);
    } else {
        PutInfoHeader(out, layout);
    }
    PutColorTable(out, layout);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

uint16_t Le16(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint32_t(Le16(bytes, offset)) | (uint32_t(Le16(bytes, offset + 2)) << 16);
}

void SetLe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}
