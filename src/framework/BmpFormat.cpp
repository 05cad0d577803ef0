#include "BmpFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace bmp {
namespace {

// Layout of the format: BITMAPFILEHEADER, BITMAPCOREHEADER, BITMAPINFOHEADER.
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kMaskBytes = 12;  // red, green, blue masks after a 40-byte header
constexpr uint32_t kMaxKeptColors = 256;

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

int32_t LeInt32(const uint8_t* p) {
    return static_cast<int32_t>(Le32(p));  // two's complement, as the format stores it
}

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void ReadExactly(ByteSource& source, uint64_t offset, void* buffer, size_t count, const char* fault) {
    if (source.ReadAt(offset, buffer, count) != count) Fail(fault);
}

// The header fields a load needs, from either header kind.
struct InfoHeader {
    uint32_t size = 0;
    bool core = false;  // BITMAPCOREHEADER (OS/2): always bottom-up, 3-byte colour entries
    int32_t width = 0;
    int32_t heightField = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = kRgb;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t colorsUsed = 0;
};

// BITMAPFILEHEADER: only the signature and the pixel offset matter; the
// file size field is often wrong in the wild and is not needed.
uint32_t ReadPixelOffset(ByteSource& source) {
    uint8_t bytes[kFileHeaderSize];
    ReadExactly(source, 0, bytes, sizeof bytes, "file is shorter than its file header");
    if (bytes[0] != 'B' || bytes[1] != 'M') Fail("file does not start with \"BM\"");
    return Le32(bytes + 10);
}

InfoHeader ParseCoreHeader(const uint8_t* bytes) {
    InfoHeader header;
    header.size = kCoreHeaderSize;
    header.core = true;
    header.width = Le16(bytes + 4);
    header.heightField = Le16(bytes + 6);
    header.planes = Le16(bytes + 8);
    header.bitCount = Le16(bytes + 10);
    return header;
}

InfoHeader ParseInfoHeader(const uint8_t* bytes, uint32_t size) {
    InfoHeader header;
    header.size = size;
    header.width = LeInt32(bytes + 4);
    header.heightField = LeInt32(bytes + 8);
    header.planes = Le16(bytes + 12);
    header.bitCount = Le16(bytes + 14);
    header.compression = Le32(bytes + 16);
    header.xPelsPerMeter = LeInt32(bytes + 24);
    header.yPelsPerMeter = LeInt32(bytes + 28);
    header.colorsUsed = Le32(bytes + 32);
    return header;
}

// Of a header longer than 40 bytes (V4, V5, OS/2 2.x) the first 40 are used.
InfoHeader ReadInfoHeader(ByteSource& source) {
    const char* cut = "file ends inside the info header";
    uint8_t bytes[kInfoHeaderSize];
    ReadExactly(source, kFileHeaderSize, bytes, 4, cut);
    uint32_t size = Le32(bytes);
    if (size == kCoreHeaderSize) {
        ReadExactly(source, kFileHeaderSize, bytes, kCoreHeaderSize, cut);
        return ParseCoreHeader(bytes);
    }
    if (size < kInfoHeaderSize) Fail("unsupported info header size " + std::to_string(size));
    if (uint64_t(kFileHeaderSize) + size > source.Size()) Fail(cut);
    ReadExactly(source, kFileHeaderSize, bytes, kInfoHeaderSize, cut);
    return ParseInfoHeader(bytes, size);
}

// Combinations outside the format's documented ones (a 24-bit run-length
// file, JPEG or PNG content, 2 or 64 bits) fail rather than load as "not
// 24-bit": nothing in them could be read as intended.
TPixelFormat FormatOf(const InfoHeader& header) {
    uint16_t bits = header.bitCount;
    bool known;
    switch (header.compression) {
    case kRgb:
        known = bits == 1 || bits == 4 || bits == 8 || bits == 24 ||
                (!header.core && (bits == 16 || bits == 32));
        break;
    case kRle8: known = bits == 8; break;
    case kRle4: known = bits == 4; break;
    case kBitFields: known = bits == 16 || bits == 32; break;
    default: known = false; break;
    }
    if (!known) {
        Fail("unsupported bit count " + std::to_string(bits) + " with compression " +
             std::to_string(header.compression));
    }
    switch (bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16: return header.compression == kBitFields ? pf16bit : pf15bit;
    case 24: return pf24bit;  // uncompressed: the only 24-bit combination
    default: return pf32bit;
    }
}

void CheckHeader(const InfoHeader& header) {
    if (header.planes != 1) Fail("planes field is " + std::to_string(header.planes) + ", not 1");
    if (header.width <= 0) Fail("width is not positive");
    if (header.heightField == 0) Fail("height is 0");
    // Its absolute value does not fit the height's type.
    if (header.heightField == std::numeric_limits<int32_t>::min()) Fail("height is -2147483648");
}

// Where the colour table starts and how much of it is kept.
struct TableLayout {
    uint64_t headersEnd = 0;  // end of info header and masks: the colour table starts here
    uint32_t keptEntries = 0;
};

TableLayout LayoutTable(const InfoHeader& header, uint64_t fileSize) {
    TableLayout layout;
    layout.headersEnd = uint64_t(kFileHeaderSize) + header.size;
    if (header.compression == kBitFields) {
        // The masks sit in bytes 40..51 of the header; a 40-byte header is followed by them.
        uint64_t masksEnd = uint64_t(kFileHeaderSize) + kInfoHeaderSize + kMaskBytes;
        if (masksEnd > fileSize) Fail("colour masks are cut short by the end of the file");
        layout.headersEnd = std::max(layout.headersEnd, masksEnd);
    }
    uint64_t entries = header.colorsUsed;
    if (entries == 0 && header.bitCount <= 8) entries = uint64_t(1) << header.bitCount;
    uint32_t entrySize = header.core ? 3 : 4;
    uint64_t tableEnd = layout.headersEnd + entries * entrySize;  // at most 2^32 * 4: no overflow
    if (tableEnd > fileSize) Fail("colour table is cut short by the end of the file");
    // More than 256 entries: no index of 8 bits or fewer reaches them, and a
    // 24-bit image's table is only a hint, so the first 256 are kept and a
    // save writes those with a matching count. An OS/2 table is never saved.
    if (!header.core) layout.keptEntries = static_cast<uint32_t>(std::min<uint64_t>(entries, kMaxKeptColors));
    return layout;
}

void CheckPixelOffset(uint32_t pixelOffset, const TableLayout& layout, uint64_t fileSize) {
    if (pixelOffset > fileSize) Fail("pixel data offset is beyond the end of the file");
    if (pixelOffset < layout.headersEnd) Fail("pixel data offset lies inside the headers");
}

// Width * 3 bytes rounded up to 4, times the rows; 64-bit throughout, so
// neither can overflow for any 32-bit width and height.
uint64_t PixelBytes24(int32_t width, int32_t rows, uint64_t maxPixelBytes, uint64_t& stride) {
    stride = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
    uint64_t total = stride * uint64_t(rows);
    if (total > maxPixelBytes || total > std::numeric_limits<size_t>::max()) {
        Fail("image is too large for memory (" + std::to_string(total) + " pixel bytes)");
    }
    return total;
}

int32_t AbsHeight(int32_t heightField) {
    return heightField < 0 ? -heightField : heightField;  // -2147483648 is rejected before
}

std::vector<uint8_t> ReadColorTable(ByteSource& source, uint64_t offset, uint32_t entries) {
    std::vector<uint8_t> table(size_t(entries) * 4);
    ReadExactly(source, offset, table.data(), table.size(), "colour table is cut short by the end of the file");
    return table;
}

}  // namespace

void Fail(const std::string& fault) {
    throw EBitmapError("BMP: " + fault);
}

ImageInfo ReadImageInfo(ByteSource& source, uint64_t maxPixelBytes) {
    ImageInfo info;
    if (source.Size() == 0) return info;
    const uint32_t pixelOffset = ReadPixelOffset(source);
    InfoHeader header = ReadInfoHeader(source);
    CheckHeader(header);
    info.format = FormatOf(header);
    TableLayout table = LayoutTable(header, source.Size());
    CheckPixelOffset(pixelOffset, table, source.Size());

    info.width = header.width;
    info.height = AbsHeight(header.heightField);
    info.heightField = header.heightField;
    info.coreHeader = header.core;
    info.xPelsPerMeter = header.xPelsPerMeter;
    info.yPelsPerMeter = header.yPelsPerMeter;
    info.colorTable = ReadColorTable(source, table.headersEnd, table.keptEntries);
    info.pixelOffset = pixelOffset;
    if (info.format == pf24bit) {
        uint64_t stride = 0;
        info.pixelBytes = static_cast<size_t>(PixelBytes24(info.width, info.height, maxPixelBytes, stride));
        info.stride = static_cast<size_t>(stride);
    }
    return info;
}

size_t StoredRow(const ImageInfo& info, int32_t row) {
    return info.heightField < 0 ? size_t(row) : size_t(info.height - 1 - row);
}

void ReadPixelBytes(ByteSource& source, uint64_t offset, uint8_t* buffer, size_t count) {
    const uint64_t size = source.Size();
    size_t present = offset < size ? static_cast<size_t>(std::min<uint64_t>(count, size - offset)) : 0;
    size_t read = present ? source.ReadAt(offset, buffer, present) : 0;
    std::memset(buffer + read, 0, count - read);
}

std::vector<uint8_t> HeaderBytes(const ImageInfo& info) {
    if (info.format != pf24bit) Fail("only a loaded 24-bit image can be saved");
    uint32_t headerSize = info.coreHeader ? kCoreHeaderSize : kInfoHeaderSize;
    uint64_t pixelOffset = uint64_t(kFileHeaderSize) + headerSize + info.colorTable.size();
    uint64_t fileSize = pixelOffset + info.pixelBytes;
    if (fileSize > std::numeric_limits<uint32_t>::max()) Fail("image is too large for a BMP file");

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(pixelOffset));
    out.push_back('B');
    out.push_back('M');
    Put32(out, static_cast<uint32_t>(fileSize));
    Put32(out, 0);  // bfReserved1, bfReserved2
    Put32(out, static_cast<uint32_t>(pixelOffset));
    if (info.coreHeader) {
        // Loaded from a core header, so width and height fit 16 bits.
        Put32(out, kCoreHeaderSize);
        Put16(out, static_cast<uint16_t>(info.width));
        Put16(out, static_cast<uint16_t>(info.height));
        Put16(out, 1);
        Put16(out, 24);
        return out;
    }
    Put32(out, kInfoHeaderSize);
    Put32(out, static_cast<uint32_t>(info.width));
    Put32(out, static_cast<uint32_t>(info.heightField));
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, kRgb);
    Put32(out, static_cast<uint32_t>(info.pixelBytes));
    Put32(out, static_cast<uint32_t>(info.xPelsPerMeter));
    Put32(out, static_cast<uint32_t>(info.yPelsPerMeter));
    Put32(out, static_cast<uint32_t>(info.colorTable.size() / 4));
    Put32(out, 0);  // biClrImportant
    out.insert(out.end(), info.colorTable.begin(), info.colorTable.end());
    return out;
}

}  // namespace bmp
