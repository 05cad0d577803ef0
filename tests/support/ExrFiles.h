// OpenEXR files for tests, written and read with the OpenEXR library
// directly (not through the code under test).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ExrChannel {
    std::string name;
    int type = 1;                 // Imf::PixelType: 0 UINT, 1 HALF, 2 FLOAT
    std::vector<double> samples;  // row by row
};

struct ExrRecipe {
    int32_t width = 3;
    int32_t height = 2;
    int32_t left = 0, top = 0;  // the data window's corner
    int compression = 3;        // Imf::Compression: ZIP_COMPRESSION
    bool tiled = false;
    int tileSize = 2;           // tiles of tileSize x tileSize pixels
    int levels = 0;             // Imf::LevelMode: ONE_LEVEL; MIPMAP_LEVELS (1), RIPMAP_LEVELS (2), each level written
    bool roundUp = false;       // the levels' sizes rounded up (Imf::ROUND_UP), not down
    int lineOrder = 0;          // Imf::LineOrder: INCREASING_Y; RANDOM_Y (2) for tiles
    std::string name;           // the part's, in a file of several
    std::vector<ExrRecipe> otherParts;  // further parts after this one (AOVs), as exrmultipart writes them
    std::vector<ExrChannel> channels;
    std::string owner;               // a string attribute "owner" when not empty
    float cameraScale = 0;           // a worldToCamera matrix, scaled, when not 0
};

std::vector<uint8_t> WriteExr(const ExrRecipe& recipe);
// The layout, compression, the two attributes and the samples of every part; false where the library refuses it.
bool ReadExr(const std::vector<uint8_t>& file, ExrRecipe& recipe);

// The half nearest to x, ties to the even one, found among the neighbours
// of a first guess: no rounding of the code under test is reused.
double NearestHalf(double x);
