#include "formats/TiffFrame.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/Averaging.h"
#include "formats/ExrFrame.h"  // AverageHalves

namespace tiffframe {
namespace {

// libtiff takes at most this much at once for anything but the pixels,
// which are bounded by the caller's limit: a damaged file must not make it
// ask for gigabytes for a strip or a tag.
constexpr tmsize_t kMostSingleAllocation = tmsize_t(256) << 20;
// Longer strips are averaged row by row, through zlib (slower than
// libdeflate's whole strips), for the memory of a strip.
constexpr uint32_t kMostStripRowsAveraged = 64;

// The file in memory, for reading and for writing.
struct Memory {
    const uint8_t* data = nullptr;  // reading
    // Null while reading: ReadProc, WriteProc and SeekProc tell the two modes apart by this
    // pointer alone.
    std::vector<uint8_t>* out = nullptr;  // writing
    // The file's length as libtiff sees it: fixed when reading, and when writing the furthest end
    // written so far.
    uint64_t size = 0;
    uint64_t position = 0;
    bool noMemory = false;
    // Holds the first message OnError receives, and stays empty while nothing has failed. Encode
    // relies on that: any text here at the end means failure.
    char error[160] = "";
};

// Copies at most what is left and returns that count, which libtiff takes as a short read: at
// position 96 of 100 bytes, a request for 8 gives 4. At or past the end it gives 0, which also
// keeps the subtraction below from wrapping.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* memory = static_cast<Memory*>(handle);
    if (count < 0 || memory->position >= memory->size) return 0;
    const uint64_t available = memory->size - memory->position;
    const size_t n = size_t(std::min<uint64_t>(available, uint64_t(count)));
    // When writing, the vector may have moved as it grew, so its address is taken anew on each
    // call.
    const uint8_t* from = memory->out != nullptr ? memory->out->data() : memory->data;
    std::memcpy(buffer, from + memory->position, n);
    memory->position += n;
    return tmsize_t(n);
}

// Writes over existing bytes or extends the vector, as libtiff goes back to fill in offsets after
// the data is out. With 100 bytes held, 8 bytes written at position 96 grow the file to 104. A
// file opened for reading answers -1.
tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t count) {
    auto* memory = static_cast<Memory*>(handle);
    if (memory->out == nullptr || count < 0) return -1;
    const uint64_t end = memory->position + uint64_t(count);
    try {
        // The vector grows before the copy, so a failed allocation leaves the contents and
        // position as they were. The exception is caught here because it must not pass through
        // libtiff's C code; noMemory carries it to Encode.
        if (end > memory->out->size()) memory->out->resize(size_t(end));
    } catch (...) {
        memory->noMemory = true;
        return -1;
    }
    std::memcpy(memory->out->data() + memory->position, buffer, size_t(count));
    memory->position = end;
    memory->size = std::max<uint64_t>(memory->size, end);
    return count;
}

// SEEK_SET leaves the base at 0. The offset is unsigned, so a step backwards arrives as a huge
// number and the addition wraps round to the right place: SEEK_END with -4 in a file of 100 bytes
// gives 96.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* memory = static_cast<Memory*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = memory->position;
    if (whence == SEEK_END) base = memory->size;
    const uint64_t target = base + offset;
    // Reading never goes past the end; writing may leave a gap, filled with zeros.
    if (memory->out == nullptr && target > memory->size) return toff_t(-1);
    memory->position = target;
    return target;
}

// Nothing to release: the bytes belong to whoever set up the Memory.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<Memory*>(handle)->size; }
// Zero tells libtiff that the file cannot be mapped, so that it goes through ReadProc instead.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* memory = static_cast<Memory*>(user);
    // Only the first message is kept: it is nearest the cause, and later ones often just follow
    // from it.
    if (memory->error[0] == '\0') {
        char text[128];
        std::vsnprintf(text, sizeof text, format, args);
        std::snprintf(memory->error, sizeof memory->error, "%s: %s", module != nullptr ? module : "", text);
    }
    return 1;  // handled: nothing on stderr
}

// Warnings are dropped rather than stored: in memory.error they would make Encode fail over a file
// that was written well enough.
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Closes the handle on every way out of a scope, a thrown Error included.
struct Closer {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using File = std::unique_ptr<TIFF, Closer>;

// Opens the image on a Memory, which libtiff keeps as a bare pointer for all its callbacks. The
// options carry the allocation limit and the handlers for this handle alone, so no process-wide
// libtiff handler is changed and several files can be open with their messages apart.
File Open(Memory& memory, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) throw Error{Fault::Unreadable, "no memory"};
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMostSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &memory);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &memory);
    TIFF* tif = TIFFClientOpenExt("frame", mode, &memory, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                  MapProc, UnmapProc, options);
    // libtiff has copied the options into the handle by now, so they are freed before the check,
    // for success and failure alike.
    TIFFOpenOptionsFree(options);
    if (tif == nullptr) throw Error{Fault::Unreadable, memory.error[0] ? memory.error : "not a TIFF file"};
    return File(tif);
}

// Throws what failed in the job's words, with libtiff's own message in brackets where there is
// one.
[[noreturn]] void Fail(Fault fault, const Memory& memory, const char* what) {
    throw Error{fault, memory.error[0] != '\0' ? std::string(what) + " (" + memory.error + ")" : what};
}

bool SupportedCompression(int compression) {
    return compression == COMPRESSION_NONE || compression == COMPRESSION_LZW ||
           compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ||
           compression == COMPRESSION_PACKBITS;
}

Layout LayoutOf(TIFF* tif, const Memory& memory) {
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t bits = 0, format = 0, channels = 0, planar = 0, photometric = 0, compression = 0, orientation = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) ||
        !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        Fail(Fault::Unreadable, memory, "no size or colour model");
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const bool integer = format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16 || bits == 32);
    const bool floating = format == SAMPLEFORMAT_IEEEFP && (bits == 16 || bits == 32);
    const bool colours = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE ||
                         photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_SEPARATED ||
                         photometric == PHOTOMETRIC_YCBCR;
    const bool planes = planar == PLANARCONFIG_CONTIG || (planar == PLANARCONFIG_SEPARATE && !TIFFIsTiled(tif));
    if (!(integer || floating) || !colours || !planes || channels == 0 || !SupportedCompression(compression))
        throw Error{Fault::Unsupported, "a layout or codec the job does not average"};
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        throw Error{Fault::Unreadable, "no pixels"};
    Layout layout;
    layout.width = int32_t(width);
    layout.height = int32_t(height);
    layout.bitsPerSample = bits;
    layout.sampleFormat = format;
    layout.channels = channels;
    layout.photometric = photometric;
    layout.planar = planar;
    layout.orientation = orientation;
    uint16_t count = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &extra) && extra != nullptr)
        layout.extraSamples.assign(extra, extra + count);
    if (photometric == PHOTOMETRIC_YCBCR) {
        uint16_t x = 1, y = 1;
        TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &x, &y);
        if ((x != 1 && x != 2 && x != 4) || (y != 1 && y != 2 && y != 4))
            throw Error{Fault::Unreadable, "a damaged subsampling"};
        // libtiff stores data units only for three 8-bit samples
        // interleaved, in strips of whole units.
        const bool units = channels == 3 && bits == 8 && planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tif) &&
                           (rowsPerStrip % y == 0 || rowsPerStrip >= height);
        if ((x != 1 || y != 1) && !units) throw Error{Fault::Unsupported, "subsampled colour in this layout"};
        layout.subsamplingX = x;
        layout.subsamplingY = y;
    }
    return layout;
}

const uint32_t kTextTags[] = {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,   TIFFTAG_MODEL,
                              TIFFTAG_PAGENAME,     TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME, TIFFTAG_ARTIST,
                              TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT};

Tags TagsOf(TIFF* tif, const Layout& layout) {
    Tags tags;
    tags.bigEndian = TIFFIsBigEndian(tif) != 0;
    uint16_t value = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &value);
    tags.compression = value;
    if (TIFFGetField(tif, TIFFTAG_PREDICTOR, &value)) tags.predictor = value;
    if (!TIFFIsTiled(tif)) TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &tags.rowsPerStrip);
    float x = 0, y = 0;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) {
        tags.resolution = true;
        tags.xResolution = x;
        tags.yResolution = y;
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &value);
        tags.resolutionUnit = value;
    }
    if (layout.photometric == PHOTOMETRIC_YCBCR) {
        if (TIFFGetField(tif, TIFFTAG_YCBCRPOSITIONING, &value)) tags.ycbcrPositioning = value;
        float* values = nullptr;
        if (TIFFGetField(tif, TIFFTAG_REFERENCEBLACKWHITE, &values) && values != nullptr)
            tags.referenceBlackWhite.assign(values, values + 6);
        values = nullptr;
        if (TIFFGetField(tif, TIFFTAG_YCBCRCOEFFICIENTS, &values) && values != nullptr)
            tags.ycbcrCoefficients.assign(values, values + 3);
    }
    uint32_t iccBytes = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccBytes, &icc) && icc != nullptr)
        tags.iccProfile.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccBytes);
    for (uint32_t tag : kTextTags) {
        char* text = nullptr;
        if (TIFFGetField(tif, tag, &text) && text != nullptr) tags.texts.emplace_back(tag, text);
    }
    return tags;
}

// One strip of rows of one plane, as a layout of its own: what Average
// takes for a strip.
Layout StripOf(const Layout& layout, uint32_t rows) {
    Layout strip = layout;
    strip.height = int32_t(rows);
    if (layout.planar == PLANARCONFIG_SEPARATE) strip.channels = 1;
    return strip;
}

// Where the row top of a plane starts in the pixels (top a whole data unit's).
size_t OffsetOf(const Layout& layout, int plane, uint32_t top) {
    return size_t(plane) * size_t(layout.PlaneBytes()) +
           size_t(top / uint32_t(layout.subsamplingY)) * size_t(layout.UnitRowBytes());
}

uint32_t RowsPerStrip(TIFF* tif, uint32_t height) {
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    return std::min(std::max<uint32_t>(rowsPerStrip, 1), height);
}

// The image's strips into pixels; with take, each handed to it as it is
// read instead, through a buffer of a strip (of a row where strips are
// long): no second decoded frame.
void ReadStrips(TIFF* tif, const Memory& memory, const Layout& layout, uint8_t* pixels, const Take* take) {
    const uint32_t unitRows = uint32_t(layout.subsamplingY);
    if (uint64_t(TIFFVStripSize64(tif, unitRows)) != layout.UnitRowBytes())
        Fail(Fault::Unreadable, memory, "rows of another size");
    const uint32_t height = uint32_t(layout.height);
    const uint32_t rowsPerStrip = RowsPerStrip(tif, height);
    const uint32_t stripsPerPlane = (height - 1) / rowsPerStrip + 1;
    std::vector<uint8_t> buffer;
    // Data units are read by whole strips only; libtiff reads a row of pixels.
    if (take != nullptr && rowsPerStrip > kMostStripRowsAveraged && unitRows == 1) {
        buffer.resize(layout.UnitRowBytes());
        const Layout row = StripOf(layout, 1);
        for (int plane = 0; plane < layout.Planes(); ++plane)
            for (uint32_t y = 0; y < height; ++y) {
                if (TIFFReadScanline(tif, buffer.data(), y, uint16_t(plane)) < 0)
                    Fail(Fault::Unreadable, memory, "the image data ends early or is damaged");
                (*take)(row, OffsetOf(layout, plane, y), buffer.data());
            }
        return;
    }
    // Whole strips: libtiff decodes a Deflate strip read at once with
    // libdeflate where it has it, several times quicker than zlib by rows.
    if (take != nullptr) buffer.resize(size_t(StripOf(layout, rowsPerStrip).Bytes()));
    for (int plane = 0; plane < layout.Planes(); ++plane)
        for (uint32_t top = 0, strip = 0; top < height; top += rowsPerStrip, ++strip) {
            const Layout part = StripOf(layout, std::min(rowsPerStrip, height - top));
            const tmsize_t bytes = tmsize_t(part.Bytes());
            const size_t offset = OffsetOf(layout, plane, top);
            uint8_t* into = take != nullptr ? buffer.data() : pixels + offset;
            if (TIFFReadEncodedStrip(tif, uint32_t(plane) * stripsPerPlane + strip, into, bytes) != bytes)
                Fail(Fault::Unreadable, memory, "the image data ends early or is damaged");
            if (take != nullptr) (*take)(part, offset, buffer.data());
        }
}

// The image's tiles into pixels, or handed to take a row of tiles at a
// time (tiles hold interleaved pixels, not subsampled: LayoutOf tells).
void ReadTiles(TIFF* tif, const Memory& memory, const Layout& layout, uint8_t* pixels, const Take* take) {
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    const size_t pixelBytes = size_t(layout.channels) * size_t(layout.bitsPerSample / 8);
    const uint64_t tileBytes = uint64_t(tileWidth) * tileHeight * pixelBytes;
    if (tileWidth == 0 || tileHeight == 0 || uint64_t(TIFFTileSize64(tif)) != tileBytes ||
        tileBytes > uint64_t(kMostSingleAllocation))
        Fail(Fault::Unreadable, memory, "tiles of another size");
    std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
    const size_t rowBytes = layout.RowBytes();
    const uint32_t height = uint32_t(layout.height);
    std::vector<uint8_t> band(take != nullptr ? size_t(std::min(tileHeight, height)) * rowBytes : 0);
    for (uint32_t top = 0; top < height; top += tileHeight) {
        const uint32_t rows = std::min(tileHeight, height - top);
        uint8_t* into = take != nullptr ? band.data() : pixels + size_t(top) * rowBytes;
        for (uint32_t left = 0; left < uint32_t(layout.width); left += tileWidth) {
            if (TIFFReadTile(tif, tile.data(), left, top, 0, 0) < 0)
                Fail(Fault::Unreadable, memory, "the image data ends early or is damaged");
            const size_t bytes = std::min<size_t>(tileWidth, uint32_t(layout.width) - left) * pixelBytes;
            for (uint32_t r = 0; r < rows; ++r)
                std::memcpy(into + r * rowBytes + left * pixelBytes, tile.data() + size_t(r) * tileWidth * pixelBytes,
                            bytes);
        }
        if (take != nullptr) (*take)(StripOf(layout, rows), size_t(top) * rowBytes, band.data());
    }
}

template <typename Sample>
void AverageIntegers(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t bytes) {
    for (size_t i = 0; i + sizeof(Sample) <= bytes; i += sizeof(Sample)) {
        Sample x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        const Sample mean = Sample((uint64_t(x) + y) >> 1);
        std::memcpy(out + i, &mean, sizeof mean);
    }
}

// In double the sum is exact and halving it too: one rounding, to the
// float nearest the true mean, and no overflow near the largest floats.
void AverageFloats(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t bytes) {
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        float x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        const float mean = float((double(x) + double(y)) / 2);
        std::memcpy(out + i, &mean, 4);
    }
}

}  // namespace

uint64_t Layout::UnitRowBytes() const {
    const uint64_t sampleBytes = uint64_t(bitsPerSample / 8);
    if (subsamplingX != 1 || subsamplingY != 1) {
        const uint64_t units = (uint64_t(width) + uint64_t(subsamplingX) - 1) / uint64_t(subsamplingX);
        return units * uint64_t(subsamplingX * subsamplingY + 2) * sampleBytes;
    }
    return uint64_t(width) * uint64_t(planar == PLANARCONFIG_SEPARATE ? 1 : channels) * sampleBytes;
}

uint64_t Layout::PlaneBytes() const {
    return UnitRowBytes() * ((uint64_t(height) + uint64_t(subsamplingY) - 1) / uint64_t(subsamplingY));
}

Layout ReadLayout(const uint8_t* data, size_t size) {
    Memory memory;
    memory.data = data;
    memory.size = size;
    File tif = Open(memory, "rm");
    return LayoutOf(tif.get(), memory);
}

void Decode(const uint8_t* data, size_t size, uint64_t maxPixelBytes, Image& image) {
    Memory memory;
    memory.data = data;
    memory.size = size;
    File tif = Open(memory, "rm");
    image.layout = LayoutOf(tif.get(), memory);
    const uint64_t bytes = image.layout.Bytes();
    if (bytes > maxPixelBytes || bytes > SIZE_MAX) throw Error{Fault::Unreadable, "too large for memory"};
    image.pixels.resize(size_t(bytes));
    image.tags = TagsOf(tif.get(), image.layout);
    if (TIFFIsTiled(tif.get()))
        ReadTiles(tif.get(), memory, image.layout, image.pixels.data(), nullptr);
    else
        ReadStrips(tif.get(), memory, image.layout, image.pixels.data(), nullptr);
}

void DecodeAveraging(const uint8_t* data, size_t size, const Layout& layout, uint8_t* pixels) {
    DecodeInto(data, size, layout, [pixels](const Layout& part, size_t offset, const uint8_t* samples) {
        Average(part, pixels + offset, pixels + offset, samples);
    });
}

void DecodeInto(const uint8_t* data, size_t size, const Layout& layout, const Take& take) {
    Memory memory;
    memory.data = data;
    memory.size = size;
    File tif = Open(memory, "rm");
    const Layout read = LayoutOf(tif.get(), memory);
    if (read.width != layout.width || read.height != layout.height || !read.SameSamples(layout) ||
        read.orientation != layout.orientation || read.Bytes() != layout.Bytes())
        throw Error{Fault::Unreadable, "another size or kind of samples"};
    if (TIFFIsTiled(tif.get()))
        ReadTiles(tif.get(), memory, layout, nullptr, &take);
    else
        ReadStrips(tif.get(), memory, layout, nullptr, &take);
}

void Average(const Layout& layout, uint8_t* out, const uint8_t* a, const uint8_t* b) {
    const size_t bytes = size_t(layout.Bytes());
    const bool floating = layout.sampleFormat == SAMPLEFORMAT_IEEEFP;
    if (layout.bitsPerSample == 8)
        AverageBytes(out, a, b, bytes);
    else if (layout.bitsPerSample == 16 && floating)
        exrframe::AverageHalves(out, a, b, bytes / 2);
    else if (layout.bitsPerSample == 16)
        AverageIntegers<uint16_t>(out, a, b, bytes);
    else if (floating)
        AverageFloats(out, a, b, bytes);
    else
        AverageIntegers<uint32_t>(out, a, b, bytes);
}

void Encode(const Layout& layout, const uint8_t* pixels, const Image& source, std::vector<uint8_t>& file) {
    file.clear();
    Memory memory;
    memory.out = &file;
    const Tags& tags = source.tags;
    // libtiff 4.5 writes the samples of a big-endian file with the floating-
    // point predictor byte-swapped (it reads them right): such a frame is
    // written little-endian, the one thing of source 1's it does not keep.
    const bool bigEndian = tags.bigEndian && tags.predictor != PREDICTOR_FLOATINGPOINT;
    {
        File tif = Open(memory, bigEndian ? "wb" : "wl");
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(layout.width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(layout.height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(layout.bitsPerSample));
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, uint16_t(layout.sampleFormat));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(layout.channels));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(layout.photometric));
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(layout.planar));
        if (layout.photometric == PHOTOMETRIC_YCBCR) {
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, uint16_t(layout.subsamplingX), uint16_t(layout.subsamplingY));
            if (tags.ycbcrPositioning != 0) TIFFSetField(t, TIFFTAG_YCBCRPOSITIONING, uint16_t(tags.ycbcrPositioning));
            if (!tags.referenceBlackWhite.empty())
                TIFFSetField(t, TIFFTAG_REFERENCEBLACKWHITE, tags.referenceBlackWhite.data());
            if (!tags.ycbcrCoefficients.empty())
                TIFFSetField(t, TIFFTAG_YCBCRCOEFFICIENTS, tags.ycbcrCoefficients.data());
        }
        TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(tags.compression));
        if (tags.predictor != 1 && tags.compression != COMPRESSION_NONE && tags.compression != COMPRESSION_PACKBITS)
            TIFFSetField(t, TIFFTAG_PREDICTOR, uint16_t(tags.predictor));
        // Deflate's quickest level: on noisy frames with a predictor its
        // output is hardly larger than the default level's, at a fraction of
        // the time. Through zlib, which the Windows programs carry too, so
        // that every build writes the same bytes (libdeflate, where libtiff
        // has it, still reads).
        if (tags.compression == COMPRESSION_ADOBE_DEFLATE || tags.compression == COMPRESSION_DEFLATE) {
            TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1);
            TIFFSetField(t, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
        }
        if (!layout.extraSamples.empty())
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(layout.extraSamples.size()), layout.extraSamples.data());
        TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(layout.orientation));
        if (tags.resolution) {
            TIFFSetField(t, TIFFTAG_XRESOLUTION, tags.xResolution);
            TIFFSetField(t, TIFFTAG_YRESOLUTION, tags.yResolution);
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(tags.resolutionUnit));
        }
        if (!tags.iccProfile.empty())
            TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(tags.iccProfile.size()), tags.iccProfile.data());
        for (const auto& text : tags.texts) TIFFSetField(t, text.first, text.second.c_str());
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
                     tags.rowsPerStrip != 0 ? std::min<uint32_t>(tags.rowsPerStrip, uint32_t(layout.height))
                                            : TIFFDefaultStripSize(t, 0));
        // Whole strips, for libdeflate as in reading; source 1's strips, so
        // data units stay whole.
        const uint32_t height = uint32_t(layout.height);
        const uint32_t rowsPerStrip = RowsPerStrip(t, height);
        const uint32_t stripsPerPlane = (height - 1) / rowsPerStrip + 1;
        for (int plane = 0; plane < layout.Planes(); ++plane)
            for (uint32_t top = 0, strip = 0; top < height; top += rowsPerStrip, ++strip) {
                const tmsize_t bytes = tmsize_t(StripOf(layout, std::min(rowsPerStrip, height - top)).Bytes());
                uint8_t* at = const_cast<uint8_t*>(pixels + OffsetOf(layout, plane, top));
                if (TIFFWriteEncodedStrip(t, uint32_t(plane) * stripsPerPlane + strip, at, bytes) != bytes)
                    Fail(Fault::Unreadable, memory, "cannot encode");
            }
        if (!TIFFWriteDirectory(t)) Fail(Fault::Unreadable, memory, "cannot encode");
    }
    if (memory.noMemory || memory.error[0] != '\0') Fail(Fault::Unreadable, memory, "cannot encode");
    file.resize(size_t(memory.size));
}

}  // namespace tiffframe
