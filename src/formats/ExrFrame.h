// OpenEXR frames as the averaging job reads and writes them, through the
// OpenEXR library: every channel of every part at its own type, and source
// 1's headers (compression, every attribute: camera matrices,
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
    size_t part = 0;  // the index in Layout::parts of the part it is of
    bool operator==(const Channel& other) const { return name == other.name && type == other.type; }
};

// A part's name and data window (where its pixels lie in the picture).
struct Part {
    std::string name;  // "" in a file of one part
    int32_t left = 0, top = 0, width = 0, height = 0;
};

// Flat images of any channels, one sample each a pixel (no subsampled
// channels), in one part or several (a renderer's AOVs); deep images are
// refused as Unsupported.
struct Layout {
    // The first part's data window: the size the job checks with the reference's.
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Part> parts;        // in the file's order
    std::vector<Channel> channels;  // part by part, each part's in the file's order (by name)
    size_t ChannelBytes(size_t channel) const;
    uint64_t Bytes() const;
    // The same parts (by name, of the same size) with the same channels.
    bool SameSamples(const Layout& other) const;
    // Every part's window at the same place as the part of its name in other.
    bool SamePlace(const Layout& other) const;
};

// A decoded image: each channel's samples row by row, one plane after the
// other, in this machine's byte order; and the headers to write again.
struct Image {
    Layout layout;
    std::vector<uint8_t> pixels;
    std::shared_ptr<void> headers;  // the parts' Imf::Header, a std::vector<Imf::Header>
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

// count half samples (this machine's byte order): each mean rounded once to
// the nearest half (ties to even). out may be a.
void AverageHalves(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t count);

// An EXR of pixels with source's headers. Throws Error.
void Encode(const Layout& layout, const uint8_t* pixels, const Image& source, std::vector<uint8_t>& file);

}  // namespace exrframe
