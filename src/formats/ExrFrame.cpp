#include "formats/ExrFrame.h"

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfTileDescriptionAttribute.h>
#include <OpenEXR/ImfVersion.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <vector>

namespace exrframe {
namespace {

// Lets the library read from bytes the caller owns; nothing is copied, so data must outlive the
// stream and the file opened on it.
class MemoryInput : public Imf::IStream {
public:
    MemoryInput(const uint8_t* data, size_t size) : Imf::IStream("frame"), data_(data), size_(size) {}
    // Throws rather than reading short; Guarded turns the exception into an Unreadable error. The
    // position is compared first so that size_ - position_ cannot wrap. At position 90 of 100
    // bytes, a read of 20 is refused, since 20 > 10.
    bool read(char c[], int n) override {
        // A damaged offset may have sought past the end.
        if (n < 0 || position_ > size_ || uint64_t(n) > size_ - position_)
            throw std::runtime_error("the file ends early");
        std::memcpy(c, data_ + position_, size_t(n));
        position_ += uint64_t(n);
        // False tells the library that the end is now reached, not that the read failed.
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

// Writes into the caller's vector at a movable position. The library seeks back to fill in its
// table of line offsets, so a write may overlay earlier bytes, and the vector grows only when a
// write passes its end. It must be empty at the start, or bytes of a longer earlier file would
// stay behind the new ones.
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

// A part's window and channels, appended to layout as its last.
void AddPart(const Imf::Header& header, bool named, Layout& layout) {
    if (header.hasType() && Imf::isDeepData(header.type())) throw Error{Fault::Unsupported, "a deep image"};
    const Imath::Box2i window = header.dataWindow();
    const int64_t width = int64_t(window.max.x) - window.min.x + 1;
    const int64_t height = int64_t(window.max.y) - window.min.y + 1;
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        throw Error{Fault::Unreadable, "no pixels"};
    if (header.hasTileDescription()) {
        // The library holds a row of tiles, and each tile, whole: tiles far
        // larger than the picture would take memory the frame does not.
        const Imf::TileDescription& tiles = header.tileDescription();
        if (tiles.xSize < 1 || tiles.ySize < 1) throw Error{Fault::Unreadable, "tiles of no pixels"};
        if (int64_t(tiles.xSize) > std::max<int64_t>(width, 1024) ||
            int64_t(tiles.ySize) > std::max<int64_t>(height, 1024))
            throw Error{Fault::Unsupported, "tiles larger than the picture"};
    }
    Part part;
    part.name = named && header.hasName() ? header.name() : "";
    part.left = window.min.x;
    part.top = window.min.y;
    part.width = int32_t(width);
    part.height = int32_t(height);
    const size_t index = layout.parts.size();
    const size_t before = layout.channels.size();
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
        layout.channels.push_back({it.name(), type, index});
    }
    if (layout.channels.size() == before) throw Error{Fault::Unreadable, "no channels"};
    layout.parts.push_back(part);
}

// Every part's; the part of a file of one part has no name, so that it
// pairs with another file's one part whatever their names.
Layout LayoutOf(Imf::MultiPartInputFile& file) {
    Layout layout;
    for (int part = 0; part < file.parts(); ++part) AddPart(file.header(part), file.parts() > 1, layout);
    if (layout.parts.empty()) throw Error{Fault::Unreadable, "no parts"};
    const Part& first = layout.parts.front();
    layout.left = first.left;
    layout.top = first.top;
    layout.width = first.width;
    layout.height = first.height;
    return layout;
}

size_t PartNamed(const Layout& layout, const std::string& name) {
    for (size_t part = 0; part < layout.parts.size(); ++part)
        if (layout.parts[part].name == name) return part;
    return SIZE_MAX;
}

std::vector<Channel> ChannelsOf(const Layout& layout, size_t part) {
    std::vector<Channel> channels;
    for (const Channel& channel : layout.channels)
        if (channel.part == part) channels.push_back(channel);
    return channels;
}

// Where each channel's plane starts in pixels.
std::vector<uint8_t*> PlanesOf(const Layout& layout, uint8_t* pixels) {
    std::vector<uint8_t*> planes;
    size_t offset = 0;
    for (size_t c = 0; c < layout.channels.size(); ++c) {
        planes.push_back(pixels + offset);
        offset += layout.ChannelBytes(c);
    }
    return planes;
}

// The slices of a part's channels in planes, each from row firstY of the
// part's window on. The library addresses a sample as base + x * xStride +
// y * yStride with the data window's coordinates.
Imf::FrameBuffer FrameOf(const Layout& layout, size_t part, const std::vector<uint8_t*>& planes, int64_t firstY) {
    const Part& window = layout.parts[part];
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < layout.channels.size(); ++c) {
        const Channel& channel = layout.channels[c];
        if (channel.part != part) continue;
        const int64_t sample = int64_t(BytesOf(channel.type));
        // The origin may lie far outside the plane: reckoned as an address, not as a pointer.
        const uint64_t before = uint64_t(int64_t(window.left) * sample + firstY * window.width * sample);
        char* base = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(planes[c]) - uintptr_t(before));
        frame.insert(channel.name,
                     Imf::Slice(PixelTypeOf(channel.type), base, size_t(sample), size_t(sample) * size_t(window.width)));
    }
    return frame;
}

uint32_t LittleEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The bytes the library reads of a value of type: it reads the values of
// most types by their own size, not by the size the attribute claims, a
// channel list by its entries and a preview by its width and height;
// SIZE_MAX where the value does not fit in what is left (a preview then
// takes the memory its size claims).
size_t ValueBytes(const char* type, const uint8_t* value, size_t left, uint32_t claimed) {
    static const struct {
        const char* type;
        size_t bytes;
    } kFixed[] = {{"int", 4},       {"float", 4},      {"double", 8},     {"compression", 1}, {"lineOrder", 1},
                  {"envmap", 1},    {"deepImageState", 1}, {"v2i", 8},    {"v2f", 8},         {"v2d", 16},
                  {"v3i", 12},      {"v3f", 12},       {"v3d", 24},       {"box2i", 16},      {"box2f", 16},
                  {"m33f", 36},     {"m33d", 72},      {"m44f", 64},      {"m44d", 128},      {"rational", 8},
                  {"timecode", 8},  {"keycode", 28},   {"chromaticities", 32}, {"tiledesc", 9}};
    for (const auto& fixed : kFixed)
        if (std::strcmp(type, fixed.type) == 0) return fixed.bytes <= left ? fixed.bytes : SIZE_MAX;
    if (std::strcmp(type, "chlist") == 0) {
        // Entries of a name and 16 bytes, up to an empty name.
        size_t at = 0;
        for (;;) {
            if (at >= left) return SIZE_MAX;
            if (value[at] == 0) return at + 1;
            const void* end = std::memchr(value + at, 0, std::min<size_t>(left - at, 256));
            if (end == nullptr) return SIZE_MAX;
            at = size_t(static_cast<const uint8_t*>(end) - value) + 1;
            if (left - at < 16) return SIZE_MAX;
            at += 16;
        }
    }
    if (std::strcmp(type, "preview") == 0) {
        if (left < 8) return SIZE_MAX;
        const uint64_t pixels = uint64_t(LittleEndian32(value)) * LittleEndian32(value + 4);
        return pixels <= (left - 8) / 4 ? size_t(8 + 4 * pixels) : SIZE_MAX;
    }
    if (std::strcmp(type, "floatvector") == 0) claimed -= claimed % 4;
    return claimed <= left ? claimed : SIZE_MAX;
}

// An attribute's size is only a claim, and the library takes the memory
// for it before it finds the file shorter: every header's attributes must
// fit in the file, walked as the library walks them (name, type, size,
// value; an empty name ends a header, and an empty header the headers of a
// multi-part file). Names longer than the library's 255 bytes do not fit.
// Where the tables of chunks begin; SIZE_MAX when the headers do not fit.
size_t HeadersEnd(const uint8_t* data, size_t size, bool multiPart) {
    size_t offset = 8;
    do {
        for (;;) {
            if (offset >= size) return SIZE_MAX;
            if (data[offset] == 0) {
                ++offset;
                break;
            }
            const char* type = nullptr;
            for (int text = 0; text < 2; ++text) {  // the name, then the type
                const void* end = std::memchr(data + offset, 0, std::min<size_t>(size - offset, 256));
                if (end == nullptr) return SIZE_MAX;
                type = reinterpret_cast<const char*>(data + offset);
                offset = size_t(static_cast<const uint8_t*>(end) - data) + 1;
            }
            if (size - offset < 4) return SIZE_MAX;
            const uint32_t claimed = LittleEndian32(data + offset);
            offset += 4;
            const size_t bytes = ValueBytes(type, data + offset, size - offset, claimed);
            if (bytes == SIZE_MAX) return SIZE_MAX;
            offset += bytes;
        }
    } while (multiPart && offset < size && data[offset] != 0);
    if (!multiPart) return offset;
    return offset < size ? offset + 1 : SIZE_MAX;  // past the empty header
}

// Deep files, told before the library reads a part.
void CheckKind(const uint8_t* data, size_t size) {
    if (size < 8) throw Error{Fault::Unreadable, "not an EXR file"};
    int magic = 0, version = 0;
    std::memcpy(&magic, data, 4);
    std::memcpy(&version, data + 4, 4);
    if (!Imf::isImfMagic(reinterpret_cast<const char*>(data))) throw Error{Fault::Unreadable, "not an EXR file"};
    if (Imf::isNonImage(version)) throw Error{Fault::Unsupported, "a deep image"};
    if (HeadersEnd(data, size, (version & 0x1000) != 0) == SIZE_MAX)
        throw Error{Fault::Unreadable, "the file ends early"};
}

// Scan lines a chunk holds, by compression, as the library writes them.
int32_t LinesPerChunk(Imf::Compression compression) {
    switch (compression) {
        case Imf::NO_COMPRESSION:
        case Imf::RLE_COMPRESSION:
        case Imf::ZIPS_COMPRESSION: return 1;
        case Imf::ZIP_COMPRESSION:
        case Imf::PXR24_COMPRESSION: return 16;
        case Imf::DWAB_COMPRESSION: return 256;
        default: return 32;  // PIZ, B44, B44A, DWAA
    }
}

// Levels of a tiled part along a side of size (rounded as the part says).
int32_t LevelCount(int64_t size, Imf::LevelRoundingMode rounding) {
    int32_t log = 0;
    while ((int64_t(1) << log) < size && (rounding == Imf::ROUND_UP || (int64_t(2) << log) <= size)) ++log;
    return log + 1;
}

int64_t LevelSize(int64_t size, int32_t level, Imf::LevelRoundingMode rounding) {
    const int64_t step = int64_t(1) << level;
    const int64_t levelSize = rounding == Imf::ROUND_UP ? (size + step - 1) / step : size / step;
    return std::max<int64_t>(levelSize, 1);
}

// The bytes RLE runs give, as the library decodes them; UINT64_MAX where
// a run of bytes copied goes past the end.
uint64_t RleBytes(const uint8_t* runs, size_t size) {
    uint64_t bytes = 0;
    for (size_t at = 0; at < size;) {
        const int count = int(int8_t(runs[at++]));
        if (count < 0) {
            if (size_t(-count) > size - at) return UINT64_MAX;
            bytes += uint64_t(-count);
            at += size_t(-count);
        } else {
            if (at == size) return UINT64_MAX;
            bytes += uint64_t(count) + 1;
            ++at;
        }
    }
    return bytes;
}

// Where a part's chunks lie and what each holds: the library reads a
// chunk of fewer bytes than its pixels stored plainly as stored plainly
// when it is not compressed, and takes a decoder's short output (a chunk
// of no bytes, runs that come short) as whole: the rest of the rows then
// come from its own buffers, samples of another frame. Such chunks, and a
// table of chunks a writer never filled in (it writes it last), are
// refused before the library reads them.
class PartChunks {
public:
    PartChunks(const Imf::Header& header, const Layout& layout, size_t part) : header_(header) {
        const Part& window = layout.parts[part];
        width_ = window.width;
        height_ = window.height;
        for (const Channel& channel : ChannelsOf(layout, part)) pixelBytes_ += BytesOf(channel.type);
        tiled_ = header.hasTileDescription();
        if (!tiled_) return;
        const Imf::TileDescription& tiles = header.tileDescription();
        const int32_t levels = LevelCount(std::max(width_, height_), tiles.roundingMode);
        levelsX_ = tiles.mode == Imf::RIPMAP_LEVELS ? LevelCount(width_, tiles.roundingMode)
                   : tiles.mode == Imf::MIPMAP_LEVELS ? levels : 1;
        levelsY_ = tiles.mode == Imf::RIPMAP_LEVELS ? LevelCount(height_, tiles.roundingMode) : levelsX_;
    }

    // Chunks in the part's table; stops counting past limit.
    uint64_t Count(uint64_t limit) const {
        if (!tiled_) {
            const int32_t lines = LinesPerChunk(header_.compression());
            return uint64_t((height_ + lines - 1) / lines);
        }
        uint64_t count = 0;
        for (int32_t ly = 0; ly < levelsY_ && count <= limit; ++ly)
            for (int32_t lx = 0; lx < levelsX_ && count <= limit; ++lx)
                if (header_.tileDescription().mode == Imf::RIPMAP_LEVELS || lx == ly)
                    count += TilesAcross(lx) * TilesDown(ly);
        return count;
    }

    // A chunk's header after its part number: its place, then its size.
    size_t HeaderBytes() const { return tiled_ ? 20 : 8; }

    // The bytes of the pixels of the chunk whose header is at; UINT64_MAX
    // for a place that is not one of the part's chunks.
    uint64_t PixelBytes(const uint8_t* at) const {
        const auto number = [at](int i) { return int64_t(int32_t(LittleEndian32(at + 4 * i))); };
        if (!tiled_) {
            const int64_t row = number(0) - header_.dataWindow().min.y;
            const int32_t lines = LinesPerChunk(header_.compression());
            if (row < 0 || row >= height_ || row % lines != 0) return UINT64_MAX;
            return uint64_t(std::min<int64_t>(lines, height_ - row)) * uint64_t(width_) * pixelBytes_;
        }
        const int64_t tx = number(0), ty = number(1), lx = number(2), ly = number(3);
        const bool level = lx >= 0 && ly >= 0 && lx < levelsX_ && ly < levelsY_ &&
                           (header_.tileDescription().mode == Imf::RIPMAP_LEVELS || lx == ly);
        if (!level || tx < 0 || ty < 0 || uint64_t(tx) >= TilesAcross(int32_t(lx)) ||
            uint64_t(ty) >= TilesDown(int32_t(ly)))
            return UINT64_MAX;
        const Imf::TileDescription& tiles = header_.tileDescription();
        const int64_t across = std::min<int64_t>(tiles.xSize, LevelWidth(int32_t(lx)) - tx * tiles.xSize);
        const int64_t down = std::min<int64_t>(tiles.ySize, LevelHeight(int32_t(ly)) - ty * tiles.ySize);
        return uint64_t(across) * uint64_t(down) * pixelBytes_;
    }

    // Whether a chunk of dataSize bytes at data gives every byte of its pixels.
    bool Whole(const uint8_t* data, uint64_t dataSize, uint64_t pixelBytes) const {
        if (dataSize == 0) return false;
        if (dataSize >= pixelBytes) return true;  // stored plainly
        switch (header_.compression()) {
            case Imf::NO_COMPRESSION: return false;
            case Imf::RLE_COMPRESSION: return RleBytes(data, size_t(dataSize)) == pixelBytes;
            default: return true;  // the other decoders check their output's size
        }
    }

private:
    int64_t LevelWidth(int32_t level) const { return LevelSize(width_, level, header_.tileDescription().roundingMode); }
    int64_t LevelHeight(int32_t level) const { return LevelSize(height_, level, header_.tileDescription().roundingMode); }
    uint64_t TilesAcross(int32_t level) const {
        const int64_t size = header_.tileDescription().xSize;
        return uint64_t((LevelWidth(level) + size - 1) / size);
    }
    uint64_t TilesDown(int32_t level) const {
        const int64_t size = header_.tileDescription().ySize;
        return uint64_t((LevelHeight(level) + size - 1) / size);
    }

    const Imf::Header& header_;
    int64_t width_ = 0, height_ = 0;
    uint64_t pixelBytes_ = 0;
    bool tiled_ = false;
    int32_t levelsX_ = 1, levelsY_ = 1;
};

uint64_t LittleEndian64(const uint8_t* bytes) {
    return uint64_t(LittleEndian32(bytes)) | uint64_t(LittleEndian32(bytes + 4)) << 32;
}

// Every chunk of every part's table, of the file whose layout the library
// read: in the file, of its part and place, and whole.
void CheckChunks(const uint8_t* data, size_t size, Imf::MultiPartInputFile& file, const Layout& layout) {
    int version = 0;
    std::memcpy(&version, data + 4, 4);
    const bool multiPart = (version & 0x1000) != 0;
    const size_t tables = HeadersEnd(data, size, multiPart);
    uint64_t chunks = 0;
    std::vector<PartChunks> parts;
    std::vector<uint64_t> counts;
    for (int part = 0; part < file.parts(); ++part) {
        parts.emplace_back(file.header(part), layout, size_t(part));
        counts.push_back(parts.back().Count(size / 8));
        chunks += counts.back();
        if (chunks > (size - tables) / 8) throw Error{Fault::Unreadable, "the file ends early"};
    }
    const uint64_t chunksFrom = tables + 8 * chunks;
    size_t entry = tables;
    for (int part = 0; part < file.parts(); ++part) {
        const PartChunks& geometry = parts[size_t(part)];
        const size_t headerBytes = (multiPart ? 4 : 0) + geometry.HeaderBytes();
        for (uint64_t i = 0; i < counts[size_t(part)]; ++i, entry += 8) {
            const uint64_t at = LittleEndian64(data + entry);
            if (at < chunksFrom || at > size || size - at < headerBytes)
                throw Error{Fault::Unreadable, "the file is incomplete"};
            const uint8_t* chunk = data + at;
            if (multiPart && int32_t(LittleEndian32(chunk)) != part)
                throw Error{Fault::Unreadable, "a chunk of another part"};
            const uint8_t* place = chunk + (multiPart ? 4 : 0);
            const int32_t dataSize = int32_t(LittleEndian32(place + geometry.HeaderBytes() - 4));
            const uint64_t pixelBytes = geometry.PixelBytes(place);
            if (pixelBytes == UINT64_MAX || dataSize < 0 || uint64_t(dataSize) > size - at - headerBytes ||
                !geometry.Whole(chunk + headerBytes, uint64_t(dataSize), pixelBytes))
                throw Error{Fault::Unreadable, "a damaged chunk"};
        }
    }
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
    // A value beyond float's range has become infinite and a NaN stays one; both go to half as
    // they are, as stepping their bits would make another value.
    if (double(f) != x && std::isfinite(f)) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        // Lowering the bits by one steps toward zero for either sign. Take x = 1 + 2^-11 + 2^-30:
        // float gives 1 + 2^-11, a tie that half would round down to 1. Setting the lowest bit
        // makes it 1 + 2^-11 + 2^-23, which rounds up to 1 + 2^-10, the half nearest to x.
        if (std::fabs(double(f)) > std::fabs(x)) --bits;
        bits |= 1;
        std::memcpy(&f, &bits, 4);
    }
    return half(f);
}


// count samples of type: unsigned (a + b) >> 1, half and float the mean
// rounded once to the nearest of their type.
void AverageSamples(SampleType type, uint8_t* out, const uint8_t* a, const uint8_t* b, size_t count) {
    switch (type) {
        case SampleType::Uint:
            for (size_t i = 0; i < 4 * count; i += 4) {
                uint32_t x, y;
                std::memcpy(&x, a + i, 4);
                std::memcpy(&y, b + i, 4);
                const uint32_t mean = uint32_t((uint64_t(x) + y) >> 1);
                std::memcpy(out + i, &mean, 4);
            }
            break;
        case SampleType::Half: AverageHalves(out, a, b, count); break;
        case SampleType::Float:
            for (size_t i = 0; i < 4 * count; i += 4) {
                float x, y;
                std::memcpy(&x, a + i, 4);
                std::memcpy(&y, b + i, 4);
                const float mean = float((double(x) + double(y)) / 2);
                std::memcpy(out + i, &mean, 4);
            }
            break;
    }
}

}  // namespace

size_t Layout::ChannelBytes(size_t channel) const {
    const Part& part = parts[channels[channel].part];
    return size_t(part.width) * size_t(part.height) * BytesOf(channels[channel].type);
}

uint64_t Layout::Bytes() const {
    uint64_t bytes = 0;
    for (const Channel& channel : channels) {
        const Part& part = parts[channel.part];
        bytes += uint64_t(part.width) * uint64_t(part.height) * BytesOf(channel.type);
    }
    return bytes;
}

bool Layout::SameSamples(const Layout& other) const {
    if (parts.size() != other.parts.size() || channels.size() != other.channels.size()) return false;
    for (size_t part = 0; part < parts.size(); ++part) {
        const size_t match = PartNamed(other, parts[part].name);
        if (match == SIZE_MAX || other.parts[match].width != parts[part].width ||
            other.parts[match].height != parts[part].height || ChannelsOf(*this, part) != ChannelsOf(other, match))
            return false;
    }
    return true;
}

bool Layout::SamePlace(const Layout& other) const {
    for (const Part& part : parts) {
        const size_t match = PartNamed(other, part.name);
        if (match != SIZE_MAX && (other.parts[match].left != part.left || other.parts[match].top != part.top))
            return false;
    }
    return true;
}

Layout ReadLayout(const uint8_t* data, size_t size) {
    CheckKind(data, size);
    Layout layout;
    Guarded([&] {
        MemoryInput input(data, size);
        Imf::MultiPartInputFile file(input, 1);
        layout = LayoutOf(file);
    });
    return layout;
}

void Decode(const uint8_t* data, size_t size, uint64_t maxPixelBytes, Image& image) {
    CheckKind(data, size);
    Guarded([&] {
        MemoryInput input(data, size);
        Imf::MultiPartInputFile file(input, 1);
        image.layout = LayoutOf(file);
        const Layout& layout = image.layout;
        if (layout.Bytes() > maxPixelBytes || layout.Bytes() > SIZE_MAX)
            throw Error{Fault::Unreadable, "too large for memory"};
        CheckChunks(data, size, file, layout);
        image.pixels.resize(size_t(layout.Bytes()));
        const std::vector<uint8_t*> planes = PlanesOf(layout, image.pixels.data());
        auto headers = std::make_shared<std::vector<Imf::Header>>();
        for (size_t part = 0; part < layout.parts.size(); ++part) {
            const Part& window = layout.parts[part];
            Imf::InputPart reading(file, int(part));
            reading.setFrameBuffer(FrameOf(layout, part, planes, window.top));
            reading.readPixels(window.top, window.top + window.height - 1);
            headers->push_back(file.header(int(part)));
        }
        image.headers = headers;
    });
}

namespace {

// What a band of rows of one channel goes to: rows from top of its part, count samples.
using BandSink = std::function<void(size_t channel, int32_t top, const uint8_t* samples, size_t count)>;

// Reads the file's part of the name of layout's part a band of rows at a
// time, each channel's rows handed to sink: each channel's rows a plane of
// the band as in the frame; a multiple of every compression's block of scan
// lines but DWAB's (whose blocks the library keeps decoded between the reads).
void ReadInBands(Imf::MultiPartInputFile& file, int filePart, const Layout& layout, size_t part,
                 const BandSink& sink) {
    constexpr int32_t kBandRows = 64;
    const Part& window = layout.parts[part];
    const int32_t bandRows = std::min(kBandRows, window.height);
    std::vector<uint8_t*> bandPlanes(layout.channels.size(), nullptr);
    size_t bandBytes = 0;
    for (const Channel& channel : ChannelsOf(layout, part))
        bandBytes += size_t(window.width) * size_t(bandRows) * BytesOf(channel.type);
    std::vector<uint8_t> band(bandBytes);
    size_t at = 0;
    for (size_t c = 0; c < layout.channels.size(); ++c) {
        if (layout.channels[c].part != part) continue;
        bandPlanes[c] = band.data() + at;
        at += size_t(window.width) * size_t(bandRows) * BytesOf(layout.channels[c].type);
    }
    Imf::InputPart reading(file, filePart);
    for (int32_t top = 0; top < window.height; top += bandRows) {
        const int32_t rows = std::min(bandRows, window.height - top);
        const int64_t firstY = int64_t(window.top) + top;
        reading.setFrameBuffer(FrameOf(layout, part, bandPlanes, firstY));
        reading.readPixels(int(firstY), int(firstY + rows - 1));
        for (size_t c = 0; c < layout.channels.size(); ++c)
            if (layout.channels[c].part == part) sink(c, top, bandPlanes[c], size_t(window.width) * size_t(rows));
    }
}

// Written in scan lines: a tiled source's own layout of the file goes,
// every other attribute stays (a part's name where there are several).
// Copied over rather than erased: Header::erase of OpenEXR 3.1 leaks.
Imf::Header ScanLineHeader(const Imf::Header& kept, bool severalParts) {
    Imf::Header header;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        const std::string name = it.name();
        if (name != "tiles" && name != "type" && name != "chunkCount" && (severalParts || name != "name"))
            header.insert(name, it.attribute());
    }
    if (severalParts) header.setType(Imf::SCANLINEIMAGE);
    // Random order is for tiles alone: scan lines written in it make a
    // file the library will not write.
    if (header.lineOrder() == Imf::RANDOM_Y) header.lineOrder() = Imf::INCREASING_Y;
    return header;
}

}  // namespace

void DecodeAveraging(const uint8_t* data, size_t size, const Layout& layout, uint8_t* pixels) {
    DecodeInto(data, size, layout, [pixels](const Layout& band, size_t offset, const uint8_t* samples) {
        AverageSamples(band.channels[0].type, pixels + offset, pixels + offset, samples,
                       size_t(band.width) * size_t(band.height));
    });
}

void DecodeInto(const uint8_t* data, size_t size, const Layout& layout, const Take& take) {
    CheckKind(data, size);
    Guarded([&] {
        MemoryInput input(data, size);
        Imf::MultiPartInputFile file(input, 1);
        const Layout read = LayoutOf(file);
        if (read.width != layout.width || read.height != layout.height || !read.SameSamples(layout) ||
            !read.SamePlace(layout))
            throw Error{Fault::Unreadable, "other windows or channels"};
        CheckChunks(data, size, file, read);
        // Each channel's plane where the frame's pixels hold it, one after the other.
        std::vector<size_t> planes;
        size_t offset = 0;
        for (size_t c = 0; c < layout.channels.size(); ++c) {
            planes.push_back(offset);
            offset += layout.ChannelBytes(c);
        }
        const BandSink hand = [&](size_t c, int32_t top, const uint8_t* samples, size_t count) {
            const Part& window = layout.parts[layout.channels[c].part];
            Layout band;
            band.parts = {Part{window.name, window.left, window.top + top, window.width,
                               int32_t(count / size_t(window.width))}};
            band.channels = {layout.channels[c]};
            band.channels[0].part = 0;
            band.width = band.parts[0].width;
            band.height = band.parts[0].height;
            take(band, planes[c] + size_t(top) * size_t(window.width) * BytesOf(layout.channels[c].type), samples);
        };
        for (size_t part = 0; part < layout.parts.size(); ++part)
            ReadInBands(file, int(PartNamed(read, layout.parts[part].name)), layout, part, hand);
    });
}

void Average(const Layout& layout, uint8_t* out, const uint8_t* a, const uint8_t* b) {
    size_t offset = 0;
    for (size_t c = 0; c < layout.channels.size(); ++c) {
        const size_t bytes = layout.ChannelBytes(c);
        const SampleType type = layout.channels[c].type;
        AverageSamples(type, out + offset, a + offset, b + offset, bytes / BytesOf(type));
        offset += bytes;
    }
}

void AverageHalves(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t count) {
    for (size_t i = 0; i < 2 * count; i += 2) {
        half x, y;
        std::memcpy(&x, a + i, 2);
        std::memcpy(&y, b + i, 2);
        const half mean = NearestHalf((double(float(x)) + double(float(y))) / 2);
        std::memcpy(out + i, &mean, 2);
    }
}

void Encode(const Layout& layout, const uint8_t* pixels, const Image& source, std::vector<uint8_t>& file) {
    file.clear();
    Guarded([&] {
        const auto& kept = *static_cast<const std::vector<Imf::Header>*>(source.headers.get());
        if (kept.size() != layout.parts.size()) throw Error{Fault::Unreadable, "headers of other parts"};
        std::vector<Imf::Header> headers;
        for (const Imf::Header& header : kept) headers.push_back(ScanLineHeader(header, kept.size() > 1));
        const std::vector<uint8_t*> planes = PlanesOf(layout, const_cast<uint8_t*>(pixels));
        MemoryOutput output(file);
        if (headers.size() == 1) {
            Imf::OutputFile out(output, headers.front(), 1);
            out.setFrameBuffer(FrameOf(layout, 0, planes, layout.parts.front().top));
            out.writePixels(layout.parts.front().height);
            return;
        }
        Imf::MultiPartOutputFile out(output, headers.data(), int(headers.size()), false, 1);
        for (size_t part = 0; part < layout.parts.size(); ++part) {
            Imf::OutputPart writing(out, int(part));
            writing.setFrameBuffer(FrameOf(layout, part, planes, layout.parts[part].top));
            writing.writePixels(layout.parts[part].height);
        }
    });
}

}  // namespace exrframe
