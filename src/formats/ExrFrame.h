// OpenEXR frames as the averaging job reads and writes them, through the
// OpenEXR library: every channel of the first part at its own type, and
// source 1's header (compression, every attribute: camera matrices,
// chromaticities, a renderer's own) written again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/PngFrame.h"  // Fault, Error

namespace exrframe {

using png::Error;
using png::Fault;

enum class SampleType { Uint, Half, Float };

struct Channel {
    std::string name;
    SampleType type = SampleType::Half;
    bool operator==(const Channel& other) const { return name == other.name && type == other.type; }
};

// Flat images of any channels, one sample each a pixel (no subsampled
// channels); deep images are refused as Unsupported.
struct Layout {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Channel> channels;  // in the file's order (by name)
    size_t ChannelBytes(size_t channel) const;
    uint64_t Bytes() const;
    bool SameSamples(const Layout& other) const { return channels == other.channels; }
};

// A decoded image: each channel's samples row by row, one plane after the
// other, in this machine's byte order; and the header to write again.
struct Image {
    Layout layout;
    std::vector<uint8_t> pixels;
    std::shared_ptr<void> header;  // the first part's Imf::Header
};

void Decode(const uint8_t* data, size_t size, uint64_t maxPixelBytes, Image& image);
Layout ReadLayout(const uint8_t* data, size_t size);

// Decodes a file of layout (anything else fails as Unreadable) and averages
// its samples into pixels as they come, a band of rows at a time: no second
// decoded frame. Throws Error; pixels are then partly averaged.
void DecodeAveraging(const uint8_t* data, size_t size, const Layout& layout, uint8_t* pixels);

// What a decoding hands on as it goes: samples of part (one channel's rows)
// that belong at offset of the frame's pixels.
using Take = std::function<void(const Layout& part, size_t offset, const uint8_t* samples)>;
// Decodes a file of layout as DecodeAveraging does, each part handed to
// take. Throws Error like Decode.
void DecodeInto(const uint8_t* data, size_t size, const Layout& layout, const Take& take);

// Unsigned integers (a + b) >> 1; half and float samples the mean rounded
// once to the nearest of their type (ties to even). out may be a.
void Average(const Layout& layout, uint8_t* out, const uint8_t* a, const uint8_t* b);

// An EXR of pixels with source's header. Throws Error.
void Encode(const Layout& layout, const uint8_t* pixels, const Image& source, std::vector<uint8_t>& file);

}  // namespace exrframe
