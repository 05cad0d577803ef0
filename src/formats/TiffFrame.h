// TIFF frames as the averaging job reads and writes them, through libtiff:
// the first image of the file, its samples at their own depth and type,
// and the tags that describe it (resolution, orientation, colour profile,
// texts) written again with its compression and byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "formats/PngFrame.h"  // Fault, Error

namespace tiffframe {

using png::Error;
using png::Fault;

// Images of 8-, 16- or 32-bit unsigned or 16- or 32-bit float samples, any
// number a pixel, grey, RGB, CMYK or YCbCr (its colour samples subsampled
// as stored), pixels interleaved or planes stored apart, without
// compression or with Deflate, LZW or PackBits. Anything else (palette
// indices, other depths, JPEG and other codecs) is refused as Unsupported.
//
// The samples are kept as the file's strips decode them, end to end: rows
// of pixels, or each plane's rows after the other's, or YCbCr's rows of
// data units (a block of subsamplingX x subsamplingY luma samples, then
// Cb and Cr). A mean sample by sample is the mean in any of these.
struct Layout {
    int32_t width = 0;
    int32_t height = 0;
    int bitsPerSample = 0;
    int sampleFormat = 0;  // SAMPLEFORMAT_UINT or SAMPLEFORMAT_IEEEFP
    int channels = 0;
    int photometric = 0;
    int planar = 1;  // PLANARCONFIG_CONTIG or PLANARCONFIG_SEPARATE
    int subsamplingX = 1, subsamplingY = 1;  // YCbCr's chroma; 1 otherwise
    int orientation = 1;  // the order rows and columns are stored in
    std::vector<uint16_t> extraSamples;  // each extra sample's kind: associated or unassociated alpha, other
    // A row of interleaved pixels (a file of one plane, not subsampled).
    size_t RowBytes() const { return size_t(width) * size_t(channels) * size_t(bitsPerSample / 8); }
    int Planes() const { return planar == 2 ? channels : 1; }
    // A row of one plane, or of data units: subsamplingY rows of pixels.
    uint64_t UnitRowBytes() const;
    uint64_t PlaneBytes() const;
    uint64_t Bytes() const { return PlaneBytes() * uint64_t(Planes()); }
    bool SameSamples(const Layout& other) const {
        return bitsPerSample == other.bitsPerSample && sampleFormat == other.sampleFormat &&
               channels == other.channels && photometric == other.photometric && planar == other.planar &&
               subsamplingX == other.subsamplingX && subsamplingY == other.subsamplingY &&
               extraSamples == other.extraSamples;
    }
};

// What the output takes over from source 1's frame besides the layout.
struct Tags {
    bool bigEndian = false;
    int compression = 1;
    int predictor = 1;
    uint32_t rowsPerStrip = 0;  // 0 for a tiled file: the output gets libtiff's choice
    bool resolution = false;
    float xResolution = 0, yResolution = 0;
    int resolutionUnit = 2;
    int ycbcrPositioning = 0;             // YCbCr's: 0 where the file has none
    std::vector<float> referenceBlackWhite;  // 6 values, or none
    std::vector<float> ycbcrCoefficients;    // 3 values, or none
    std::vector<uint8_t> iccProfile;
    std::vector<std::pair<uint32_t, std::string>> texts;  // ImageDescription, Software, DateTime, ...
};

// A decoded image: its strips' samples end to end (see Layout), top first,
// in this machine's byte order.
struct Image {
    Layout layout;
    std::vector<uint8_t> pixels;
    Tags tags;
};

// Decodes the file's first image whole; a pixel buffer above maxPixelBytes
// fails as Unreadable before it is taken. Throws Error.
void Decode(const uint8_t* data, size_t size, uint64_t maxPixelBytes, Image& image);
Layout ReadLayout(const uint8_t* data, size_t size);

// Decodes a file of layout (anything else fails as Unreadable) and averages
// its samples into pixels as they come, a strip, a row of tiles or a row at
// a time: no second decoded frame. Throws Error; pixels are then partly
// averaged.
void DecodeAveraging(const uint8_t* data, size_t size, const Layout& layout, uint8_t* pixels);

// What a decoding hands on as it goes: samples of part (whole rows) that
// belong at offset of the frame's pixels.
using Take = std::function<void(const Layout& part, size_t offset, const uint8_t* samples)>;
// Decodes a file of layout as DecodeAveraging does, each part handed to
// take. Throws Error like Decode.
void DecodeInto(const uint8_t* data, size_t size, const Layout& layout, const Take& take);

// out = (a + b) >> 1 for integers; for floats (a + b) / 2 rounded to the
// nearest of their type (ties to even). out may be a.
void Average(const Layout& layout, uint8_t* out, const uint8_t* a, const uint8_t* b);

// The TIFF of pixels in layout with tags' compression, byte order and
// descriptive tags. Throws Error.
void Encode(const Layout& layout, const uint8_t* pixels, const Image& tags, std::vector<uint8_t>& file);

}  // namespace tiffframe
