// Writes TIFF seeds for the TIFF fuzzer into the folder given: every sample
// type, codec and byte order the job averages, strips and tiles, and a
// palette image it refuses.
#include <cstdio>
#include <string>

#include "support/BmpBuilder.h"
#include "support/TiffFiles.h"

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    const std::string folder = argv[1];
    int written = 0;
    struct Kind {
        int bits, format;
    };
    for (Kind kind : {Kind{8, 1}, Kind{16, 1}, Kind{32, 3}}) {
        for (int compression : {1, 5, 8, 32773}) {
            for (int channels : {1, 3, 4}) {
                TiffRecipe recipe;
                recipe.width = 17;
                recipe.height = 5;
                recipe.bitsPerSample = kind.bits;
                recipe.sampleFormat = kind.format;
                recipe.channels = channels;
                recipe.photometric = channels == 1 ? 1 : 2;
                if (channels == 4) recipe.extraSamples = {2};
                recipe.compression = compression;
                recipe.predictor = compression == 5 || compression == 8 ? (kind.format == 3 ? 3 : 2) : 1;
                recipe.bigEndian = channels == 3;
                recipe.tileSize = channels == 1 && compression == 8 ? 16 : 0;
                recipe.description = "seed";
                recipe.xResolution = 72;
                for (int i = 0; i < 17 * 5 * channels; ++i) recipe.samples.push_back(double((i * 37) % 251));
                WriteFileBytes(folder + "/seed-" + std::to_string(written++) + ".tif", WriteTiff(recipe));
            }
        }
    }
    TiffRecipe palette;
    palette.channels = 1;
    palette.photometric = 3;
    palette.samples = {0, 1, 2, 3, 4, 5};
    WriteFileBytes(folder + "/seed-palette.tif", WriteTiff(palette));
    std::printf("%d seeds\n", written + 1);
    return 0;
}
