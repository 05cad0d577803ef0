// Writes PNG seeds for the PNG fuzzer into the folder given: every layout
// the job averages, interlaced or not, with chunks before and after the
// image data, and a palette image it refuses.
#include <cstdio>
#include <string>

#include "support/BmpBuilder.h"
#include "support/PngFiles.h"

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    const std::string folder = argv[1];
    int written = 0;
    for (int bitDepth : {8, 16}) {
        for (int colorType : {0, 2, 4, 6}) {
            for (bool interlaced : {false, true}) {
                PngRecipe recipe;
                recipe.width = 9;
                recipe.height = 5;
                recipe.bitDepth = bitDepth;
                recipe.colorType = colorType;
                recipe.interlaced = interlaced;
                for (int i = 0; i < 9 * 5 * ChannelsOf(colorType); ++i)
                    recipe.samples.push_back(uint16_t((i * 2654435761u) >> (bitDepth == 16 ? 16 : 24)));
                recipe.text = "seed";
                recipe.textAfter = "after";
                recipe.physicalSize = interlaced;
                WriteFileBytes(folder + "/seed-" + std::to_string(written++) + ".png", WritePng(recipe));
            }
        }
    }
    PngRecipe palette;
    palette.colorType = 3;
    palette.samples = {0, 1, 2, 3, 4, 5};
    WriteFileBytes(folder + "/seed-palette.png", WritePng(palette));
    std::printf("%d seeds\n", written + 1);
    return 0;
}
