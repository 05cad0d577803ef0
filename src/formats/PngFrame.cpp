#include "PngFrame.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/Averaging.h"

namespace png {
namespace {

constexpr size_t kSignatureBytes = 8;
constexpr size_t kChunkFrame = 12;  // length, type and CRC around the data
constexpr size_t kMostChunkBytes = size_t(8) << 20;

uint32_t BigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// libpng reports an error by a longjmp back to the setjmp of the call that
// met it; its text is kept here for the Error thrown from there.
struct Failure {
    char text[160] = "";
};

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
    std::snprintf(failure->text, sizeof failure->text, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void ReadBytes(png_structp png, png_bytep out, size_t count) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    if (count > reader->size - reader->offset) png_error(png, "the file ends early");
    std::memcpy(out, reader->data + reader->offset, count);
    reader->offset += count;
}

// Frees libpng's state on every way out, the longjmp's included: it is made
// before the setjmp, so no destructor is skipped.
struct ReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadState() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

struct WriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteState() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

[[noreturn]] void Throw(Fault fault, const std::string& what) {
    throw Error{fault, what};
}

int ChannelsOf(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

// Palette indices, grey packed below 8 bits and a colour key are read as
// the colours they show (libpng's expansion): a mean of indices or of
// packed bits is no colour, and a mean that lands on the key would turn
// transparent. The key becomes an alpha channel, opaque or clear.
void CheckLayout(png_structp png, png_infop info, Layout& layout) {
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool key = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool palette = (colorType & PNG_COLOR_MASK_PALETTE) != 0;
    layout.width = static_cast<int32_t>(png_get_image_width(png, info));
    layout.height = static_cast<int32_t>(png_get_image_height(png, info));
    layout.shown = palette || bitDepth < 8 || key;
    if (layout.shown) png_set_expand(png);
    layout.bitDepth = std::max(bitDepth, 8);
    layout.colorType = (palette ? PNG_COLOR_TYPE_RGB : colorType) | (key ? PNG_COLOR_MASK_ALPHA : 0);
    layout.channels = ChannelsOf(layout.colorType);
}

// Where a whole read puts the pixels: into image, or handed to take as
// they are decoded, through scratch (a row, or the whole image where the
// file is interlaced).
struct Target {
    Image* image = nullptr;
    const Take* take = nullptr;
    uint8_t* scratch = nullptr;
};

// Reads the header, and with a target the whole file; false with failure
// set where libpng gave up. Nothing here may own memory: libpng's errors
// jump out of it.
bool ReadFile(ReadState& state, Reader& reader, Layout& layout, uint64_t maxPixelBytes,
              const Target& target, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_set_read_fn(state.png, &reader, ReadBytes);
    // Text and colour profiles decompress to a few MiB at most.
    png_set_chunk_malloc_max(state.png, kMostChunkBytes);
    png_read_info(state.png, state.info);
    CheckLayout(state.png, state.info, layout);
    if (target.image == nullptr && target.take == nullptr) return true;
    const uint64_t bytes = uint64_t(layout.RowBytes()) * uint64_t(layout.height);
    if (bytes > maxPixelBytes) png_error(state.png, "too large for memory");
    const int passes = png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);
    if (png_get_rowbytes(state.png, state.info) != layout.RowBytes()) png_error(state.png, "too large for memory");
    const size_t rowBytes = layout.RowBytes();
    if (target.take != nullptr && passes == 1) {
        Layout row = layout;
        row.height = 1;
        for (int32_t y = 0; y < layout.height; ++y) {
            png_read_row(state.png, target.scratch, nullptr);
            (*target.take)(row, size_t(y) * rowBytes, target.scratch);
        }
    } else {
        png_bytep pixels = target.image != nullptr ? target.image->pixels.data() : target.scratch;
        for (int32_t y = 0; y < layout.height; ++y) rows[size_t(y)] = pixels + size_t(y) * rowBytes;
        png_read_image(state.png, rows.data());
        if (target.take != nullptr) (*target.take)(layout, 0, target.scratch);
    }
    png_read_end(state.png, nullptr);
    return true;
}

// A chunk's length is only a claim, and libpng takes the memory for it
// before it finds the file shorter (a length beyond its limit is a benign
// error, which reading files of other programs must keep benign). In a
// whole file no chunk is longer than what follows it.
bool ChunksFit(const uint8_t* data, size_t size) {
    size_t offset = kSignatureBytes;
    while (size - offset >= kChunkFrame) {
        const uint32_t length = BigEndian32(data + offset);
        if (length > size - offset - kChunkFrame) return false;
        if (std::memcmp(data + offset + 4, "IEND", 4) == 0) return true;
        offset += kChunkFrame + length;
    }
    return false;
}

// Reads the file whole into image, or handed to take (of a file of
// the layout expected, which must be given with it), or its header alone.
void Read(const uint8_t* data, size_t size, uint64_t maxPixelBytes, Layout& layout, Image* image,
          const Layout* expected = nullptr, const Take* take = nullptr) {
    if (size < kSignatureBytes || png_sig_cmp(data, 0, kSignatureBytes) != 0)
        Throw(Fault::Unreadable, "not a PNG file");
    if (!ChunksFit(data, size)) Throw(Fault::Unreadable, "the file ends early");
    Failure failure;
    ReadState state;
    Reader reader{data, size, 0};
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
    if (state.png == nullptr) Throw(Fault::Unreadable, "no memory");
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr) Throw(Fault::Unreadable, "no memory");
    std::vector<png_bytep> rows;
    std::vector<uint8_t> scratch;
    Target target{image, take, nullptr};
    if (image != nullptr || take != nullptr) {
        // The header first, for the buffers' sizes; then the file again from its start.
        if (!ReadFile(state, reader, layout, maxPixelBytes, Target{}, rows))
            Throw(Fault::Unreadable, failure.text);
        const uint64_t bytes = uint64_t(layout.RowBytes()) * uint64_t(layout.height);
        if (bytes > maxPixelBytes || bytes > SIZE_MAX) Throw(Fault::Unreadable, "too large for memory");
        if (image != nullptr) {
            image->pixels.resize(size_t(bytes));
        } else {
            if (layout.width != expected->width || layout.height != expected->height ||
                !layout.SameSamples(*expected))
                Throw(Fault::Unreadable, "another size or kind of samples");
            // Row by row unless interlaced: a pass holds only some of a row's pixels.
            const bool interlaced = png_get_interlace_type(state.png, state.info) != PNG_INTERLACE_NONE;
            scratch.resize(interlaced ? size_t(bytes) : layout.RowBytes());
            target.scratch = scratch.data();
        }
        rows.resize(size_t(layout.height));
        png_destroy_read_struct(&state.png, &state.info, nullptr);
        reader.offset = 0;
        state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
        if (state.png == nullptr) Throw(Fault::Unreadable, "no memory");
        state.info = png_create_info_struct(state.png);
        if (state.info == nullptr) Throw(Fault::Unreadable, "no memory");
    }
    if (!ReadFile(state, reader, layout, maxPixelBytes, target, rows))
        Throw(Fault::Unreadable, failure.text);
}

// Chunks that tell of the samples as stored: of a palette or packed grey
// or a colour key read as the colours shown they would tell wrong.
bool OfStoredSamples(const uint8_t* type) {
    return std::memcmp(type, "tRNS", 4) == 0 || std::memcmp(type, "bKGD", 4) == 0 ||
           std::memcmp(type, "sBIT", 4) == 0 || std::memcmp(type, "hIST", 4) == 0;
}

// The ancillary chunks of a file libpng has read whole, each with a good
// CRC (libpng drops an ancillary chunk with a bad one, and so does this).
void KeepAncillaryChunks(const uint8_t* data, size_t size, Image& image) {
    image.chunksBefore.clear();
    image.chunksAfter.clear();
    bool afterData = false;
    size_t offset = kSignatureBytes;
    while (size - offset >= kChunkFrame) {
        const uint32_t length = BigEndian32(data + offset);
        if (length > size - offset - kChunkFrame) break;
        const uint8_t* type = data + offset + 4;
        const size_t whole = kChunkFrame + length;
        if (std::memcmp(type, "IEND", 4) == 0) break;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            afterData = true;
        } else if ((type[0] & 0x20) != 0 && !(image.layout.shown && OfStoredSamples(type)) &&
                   crc32(crc32(0, nullptr, 0), type, 4 + length) == BigEndian32(type + 4 + length)) {
            std::vector<uint8_t>& kept = afterData ? image.chunksAfter : image.chunksBefore;
            kept.insert(kept.end(), data + offset, data + offset + whole);
        }
        offset += whole;
    }
}

struct Writer {
    std::vector<uint8_t>* file;
    bool noMemory = false;
};

void WriteBytes(png_structp png, png_bytep data, size_t count) {
    auto* writer = static_cast<Writer*>(png_get_io_ptr(png));
    try {
        writer->file->insert(writer->file->end(), data, data + count);
    } catch (...) {
        writer->noMemory = true;
    }
    if (writer->noMemory) png_error(png, "no memory");
}

void FlushBytes(png_structp) {}

// How a frame's rows are packed: a filter and zlib's way of finding repeats.
struct Packing {
    int filters;
    int strategy;
};
// Rendered frames are noise over smooth light: after a filter the
// differences are small and repeat little, so run-length matches pack them
// about as tightly as full matching does, at a fraction of the time. Paeth
// predicts from the left, above or the corner, whichever is nearest.
constexpr Packing kRendered{PNG_FILTER_PAETH, Z_RLE};
// Screenshots, titles and flat art repeat a pattern along the row, which
// only full matching finds: there run-length matches made files up to five
// times as large. libpng's own choice of filter, row by row.
constexpr Packing kFlatArt{PNG_ALL_FILTERS, Z_DEFAULT_STRATEGY};
// Rows of the frame's middle that both packings are tried on first.
constexpr int32_t kProbeRows = 16;

bool WriteFile(WriteState& state, Writer& writer, const Layout& layout, png_bytep* rows, Packing packing) {
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_set_write_fn(state.png, &writer, WriteBytes, FlushBytes);
    png_set_filter(state.png, PNG_FILTER_TYPE_BASE, packing.filters);
    png_set_compression_strategy(state.png, packing.strategy);
    png_set_IHDR(state.png, state.info, png_uint_32(layout.width), png_uint_32(layout.height), layout.bitDepth,
                 layout.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(state.png, state.info);
    png_write_image(state.png, rows);
    png_write_end(state.png, nullptr);
    return true;
}

// The size a band of rows packs to; SIZE_MAX when it cannot be written.
size_t PackedSize(const Layout& layout, png_bytep* rows, Packing packing) {
    std::vector<uint8_t> file;
    Failure failure;
    WriteState state;
    Writer writer{&file};
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
    if (state.png == nullptr) return SIZE_MAX;
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr || !WriteFile(state, writer, layout, rows, packing)) return SIZE_MAX;
    return file.size();
}

// Full matching only where a band of the frame shows that it pays: on
// rendered frames it costs several times the time for a few per cent.
Packing ChoosePacking(const Layout& layout, std::vector<png_bytep>& rows) {
    Layout band = layout;
    band.height = std::min(layout.height, kProbeRows);
    png_bytep* first = rows.data() + (layout.height - band.height) / 2;
    const size_t rendered = PackedSize(band, first, kRendered), flatArt = PackedSize(band, first, kFlatArt);
    return flatArt < rendered - rendered / 10 ? kFlatArt : kRendered;
}

}  // namespace

void Decode(const uint8_t* data, size_t size, uint64_t maxPixelBytes, Image& image) {
    Read(data, size, maxPixelBytes, image.layout, &image);
    KeepAncillaryChunks(data, size, image);
}

Layout ReadLayout(const uint8_t* data, size_t size) {
    Layout layout;
    Read(data, size, 0, layout, nullptr);
    return layout;
}

void DecodeAveraging(const uint8_t* data, size_t size, const Layout& layout, uint8_t* pixels) {
    DecodeInto(data, size, layout, [pixels](const Layout& part, size_t offset, const uint8_t* samples) {
        Average(part, pixels + offset, pixels + offset, samples);
    });
}

void DecodeInto(const uint8_t* data, size_t size, const Layout& layout, const Take& take) {
    Layout read;
    Read(data, size, UINT64_MAX, read, nullptr, &layout, &take);
}

void Average(const Layout& layout, uint8_t* out, const uint8_t* a, const uint8_t* b) {
    const size_t count = layout.RowBytes() * size_t(layout.height);
    if (layout.bitDepth == 8) {
        AverageBytes(out, a, b, count);
        return;
    }
    for (size_t i = 0; i + 1 < count; i += 2) {
        const uint32_t mean = ((uint32_t(a[i]) << 8 | a[i + 1]) + (uint32_t(b[i]) << 8 | b[i + 1])) >> 1;
        out[i] = uint8_t(mean >> 8);
        out[i + 1] = uint8_t(mean);
    }
}

void Encode(const Layout& layout, const uint8_t* pixels, const Image& chunks, std::vector<uint8_t>& file) {
    file.clear();
    Failure failure;
    WriteState state;
    Writer writer{&file};
    std::vector<png_bytep> rows(size_t(layout.height));
    for (int32_t y = 0; y < layout.height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(pixels + size_t(y) * layout.RowBytes());
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
    if (state.png == nullptr) Throw(Fault::Unreadable, "no memory");
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr) Throw(Fault::Unreadable, "no memory");
    if (!WriteFile(state, writer, layout, rows.data(), ChoosePacking(layout, rows)))
        Throw(Fault::Unreadable, failure.text);
    // libpng wrote the signature, IHDR, the image data and IEND alone:
    // the kept chunks go right after IHDR and right before IEND.
    constexpr size_t kAfterHeader = kSignatureBytes + kChunkFrame + 13;
    if (file.size() < kAfterHeader + kChunkFrame || std::memcmp(&file[kSignatureBytes + 4], "IHDR", 4) != 0 ||
        std::memcmp(&file[file.size() - 8], "IEND", 4) != 0)
        Throw(Fault::Unreadable, "unexpected chunks written");
    file.insert(file.end() - kChunkFrame, chunks.chunksAfter.begin(), chunks.chunksAfter.end());
    file.insert(file.begin() + kAfterHeader, chunks.chunksBefore.begin(), chunks.chunksBefore.end());
}

}  // namespace png
