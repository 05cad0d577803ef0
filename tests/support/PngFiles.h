// PNG files for tests, written and read with libpng directly (not through
// the code under test), and their chunks as stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngRecipe {
    int32_t width = 3;
    int32_t height = 2;
    int bitDepth = 8;
    int colorType = 2;  // PNG_COLOR_TYPE_*
    bool interlaced = false;
    std::vector<uint16_t> samples;  // row by row, channel by channel; palette images: indices
    std::vector<uint16_t> key;      // a tRNS colour key (grey or RGB) when not empty
    std::vector<uint8_t> paletteAlpha;  // a tRNS of the first palette entries' alpha when not empty
    std::string text;               // a tEXt "Comment" chunk before the image data when not empty
    std::string textAfter;          // and one after it
    bool physicalSize = false;      // pHYs and gAMA chunks
};

std::vector<uint8_t> WritePng(const PngRecipe& recipe);

// The samples and layout of a PNG file; false where libpng refuses it.
bool ReadPng(const std::vector<uint8_t>& file, PngRecipe& recipe);

struct PngChunk {
    std::string type;
    std::vector<uint8_t> bytes;  // the whole chunk: length, type, data and CRC
};
// The chunks of a file in their order; none of IHDR, IDAT and IEND.
std::vector<PngChunk> AncillaryChunks(const std::vector<uint8_t>& file);

int ChannelsOf(int colorType);
// The palette palette images are written with: up to 16 entries, as the depth holds.
struct PngColour {
    uint8_t red, green, blue;
};
PngColour PaletteEntry(int index);
