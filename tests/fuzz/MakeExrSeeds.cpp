// Writes OpenEXR seeds for the OpenEXR fuzzer into the folder given: each
// lossless compression, half, float and integer channels, scan lines and
// tiles, a data window off the origin, attributes, and a file of parts of
// their own windows (one tiled in random order).
#include <cstdio>
#include <string>

#include "support/BmpBuilder.h"
#include "support/ExrFiles.h"

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    const std::string folder = argv[1];
    int written = 0;
    for (int compression : {0, 1, 2, 3, 4}) {
        for (bool tiled : {false, true}) {
            ExrRecipe recipe;
            recipe.width = 7;
            recipe.height = 3;
            recipe.left = tiled ? 0 : -2;
            recipe.top = tiled ? 0 : 4;
            recipe.compression = compression;
            recipe.tiled = tiled;
            recipe.owner = "seed";
            recipe.cameraScale = 2;
            int type = 0;
            for (const char* name : {"R", "G", "B", "A", "Z", "id"}) {
                ExrChannel channel{name, std::string(name) == "id" ? 0 : type++ % 2 + 1, {}};
                for (int i = 0; i < 21; ++i) channel.samples.push_back(double((i * 37) % 251) / 8);
                recipe.channels.push_back(channel);
            }
            WriteFileBytes(folder + "/seed-" + std::to_string(written++) + ".exr", WriteExr(recipe));
        }
    }
    ExrRecipe beauty;
    beauty.name = "beauty";
    beauty.channels = {{"R", 1, {0.5, 1, 2, 4, 8, 16}}, {"A", 1, {1, 1, 0, 0.5, 1, 1}}};
    ExrRecipe depth;
    depth.name = "depth";
    depth.left = 1, depth.top = 1, depth.width = 2, depth.height = 1;
    depth.tiled = true;
    depth.lineOrder = 2;
    depth.channels = {{"Z", 2, {10, 20}}};
    beauty.otherParts = {depth};
    WriteFileBytes(folder + "/seed-" + std::to_string(written++) + ".exr", WriteExr(beauty));
    std::printf("%d seeds\n", written);
    return 0;
}
