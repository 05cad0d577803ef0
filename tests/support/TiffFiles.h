// TIFF files for tests, written and read with libtiff directly (not through
// the code under test).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TiffRecipe {
    int32_t width = 3;
    int32_t height = 2;
    int bitsPerSample = 8;
    int sampleFormat = 1;  // SAMPLEFORMAT_UINT, or 3 for IEEE float (16 bits: halves)
    int channels = 3;
    int photometric = 2;   // PHOTOMETRIC_RGB
    int compression = 1;   // COMPRESSION_NONE
    int predictor = 1;
    bool bigEndian = false;
    bool separatePlanes = false;  // written and read a row of a plane at a time
    int orientation = 0;          // the Orientation tag, when not 0
    // YCbCr's subsampling, when not 0: samples are then the data units as
    // stored, written and read a strip at a time.
    int subsamplingX = 0, subsamplingY = 0;
    int32_t tileSize = 0;  // tiles of this size (a multiple of 16) instead of strips
    int32_t rowsPerStrip = 1;
    std::vector<uint16_t> extraSamples;
    std::string description;  // ImageDescription, when not empty
    float xResolution = 0;    // with ResolutionUnit inch, when not 0
    std::vector<double> samples;  // row by row, channel by channel (planes apart too)
};

std::vector<uint8_t> WriteTiff(const TiffRecipe& recipe);
// The layout, tags and samples of the file's first image; false where libtiff refuses it.
bool ReadTiff(const std::vector<uint8_t>& file, TiffRecipe& recipe);
