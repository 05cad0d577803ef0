// Writes a deterministic sequence of coded frames for checks outside the
// suites (the 32-bit release in its guest):
//   coded-sequence DIR KIND WIDTH HEIGHT COUNT SEED
// KIND: png16-rgba, png8-palette (with transparency, as PNG8 writes it),
// tiff16-rgb (Deflate with the horizontal predictor), tiff-float (LZW),
// tiff-ycbcr420 (PackBits, as ffmpeg writes a video's frames),
// exr-half-rgba (PIZ, a float depth channel beside), exr-multipart (AOVs:
// a half beauty part in PIZ, a float depth part of a smaller window in ZIP).
// Written with the codecs' own libraries, not with the program's code, so the
// program's outputs can be judged against another build of the program.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/ExrFiles.h"
#include "support/PngFiles.h"
#include "support/TiffFiles.h"

namespace {

struct Noise {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Odd and even sums alike, so truncation and rounding both show.
    uint16_t Sample16() { return static_cast<uint16_t>(Next()); }
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
};

std::vector<uint8_t> Frame(const std::string& kind, int32_t width, int32_t height, Noise& noise) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (kind == "png16-rgba") {
        PngRecipe recipe;
        recipe.width = width, recipe.height = height, recipe.bitDepth = 16, recipe.colorType = 6;
        recipe.text = "coded-sequence";
        for (size_t i = 0; i < pixels * 4; ++i) recipe.samples.push_back(noise.Sample16());
        return WritePng(recipe);
    }
    if (kind == "png8-palette") {
        PngRecipe recipe;
        recipe.width = width, recipe.height = height, recipe.bitDepth = 8, recipe.colorType = 3;
        recipe.text = "coded-sequence";
        recipe.paletteAlpha = {0, 90, 255, 200};
        for (size_t i = 0; i < pixels; ++i) recipe.samples.push_back(uint16_t(noise.Next() % 16));
        return WritePng(recipe);
    }
    if (kind == "tiff-ycbcr420") {
        TiffRecipe recipe;
        recipe.width = width, recipe.height = height, recipe.description = "coded-sequence";
        recipe.photometric = 6, recipe.compression = 32773;  // YCbCr, PackBits
        recipe.subsamplingX = recipe.subsamplingY = 2, recipe.rowsPerStrip = 2;
        const size_t units = size_t((width + 1) / 2) * size_t((height + 1) / 2);
        for (size_t i = 0; i < units * 6; ++i) recipe.samples.push_back(double(noise.Next() % 256));
        return WriteTiff(recipe);
    }
    if (kind == "tiff16-rgb" || kind == "tiff-float") {
        TiffRecipe recipe;
        recipe.width = width, recipe.height = height, recipe.description = "coded-sequence";
        const bool floats = kind == "tiff-float";
        recipe.bitsPerSample = floats ? 32 : 16;
        recipe.sampleFormat = floats ? 3 : 1;
        recipe.compression = floats ? 5 : 8;  // LZW, Deflate
        recipe.predictor = floats ? 1 : 2;
        for (size_t i = 0; i < pixels * 3; ++i) recipe.samples.push_back(floats ? noise.Unit() * 4 - 1 : noise.Sample16());
        return WriteTiff(recipe);
    }
    if (kind == "exr-half-rgba") {
        ExrRecipe recipe;
        recipe.width = width, recipe.height = height, recipe.compression = 4;  // PIZ
        recipe.owner = "coded-sequence", recipe.cameraScale = 2;
        for (const char* name : {"A", "B", "G", "R"}) {
            ExrChannel channel{name, 1, {}};
            for (size_t i = 0; i < pixels; ++i) channel.samples.push_back(noise.Unit() * 2);
            recipe.channels.push_back(channel);
        }
        ExrChannel depth{"Z", 2, {}};
        for (size_t i = 0; i < pixels; ++i) depth.samples.push_back(noise.Unit() * 1000);
        recipe.channels.push_back(depth);
        return WriteExr(recipe);
    }
    if (kind == "exr-multipart") {
        ExrRecipe beauty;
        beauty.name = "beauty";
        beauty.width = width, beauty.height = height, beauty.compression = 4;  // PIZ
        beauty.owner = "coded-sequence";
        for (const char* name : {"A", "B", "G", "R"}) {
            ExrChannel channel{name, 1, {}};
            for (size_t i = 0; i < pixels; ++i) channel.samples.push_back(noise.Unit() * 2);
            beauty.channels.push_back(channel);
        }
        ExrRecipe depth;
        depth.name = "depth";
        depth.left = width / 4, depth.top = height / 4, depth.width = width / 2 + 1, depth.height = height / 2 + 1;
        ExrChannel z{"Z", 2, {}};
        for (size_t i = 0; i < size_t(depth.width) * size_t(depth.height); ++i) z.samples.push_back(noise.Unit() * 1000);
        depth.channels.push_back(z);
        beauty.otherParts.push_back(depth);
        return WriteExr(beauty);
    }
    return {};
}

std::string Extension(const std::string& kind) {
    return kind.rfind("png", 0) == 0 ? ".png" : kind.rfind("tiff", 0) == 0 ? ".tif" : ".exr";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: coded-sequence DIR png16-rgba|png8-palette|tiff16-rgb|tiff-float|tiff-ycbcr420|"
                             "exr-half-rgba|exr-multipart "
                             "WIDTH HEIGHT COUNT SEED\n");
        return 64;
    }
    const std::string folder = argv[1], kind = argv[2];
    const int32_t width = std::atoi(argv[3]), height = std::atoi(argv[4]), count = std::atoi(argv[5]);
    Noise noise{std::strtoull(argv[6], nullptr, 10)};
    if (width < 1 || height < 1 || count < 1) {
        std::fprintf(stderr, "coded-sequence: WIDTH, HEIGHT and COUNT must be 1 or more\n");
        return 64;
    }
    for (int32_t number = 0; number < count; ++number) {
        const std::vector<uint8_t> bytes = Frame(kind, width, height, noise);
        if (bytes.empty()) {
            std::fprintf(stderr, "coded-sequence: no kind %s\n", kind.c_str());
            return 64;
        }
        char name[32];
        std::snprintf(name, sizeof name, "/%08d", static_cast<int>(number));
        std::ofstream file(folder + name + Extension(kind), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file.flush()) {
            std::fprintf(stderr, "coded-sequence: cannot write into %s\n", folder.c_str());
            return 1;
        }
    }
    return 0;
}
