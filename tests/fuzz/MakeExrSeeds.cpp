// Writes OpenEXR seeds for the OpenEXR fuzzer into the folder given: each
// lossless compression, half, float and integer channels, scan lines and
// tiles, a data window off the origin, attributes.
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
            ExrSpec spec;
            spec.width = 7;
            spec.height = 3;
            spec.left = tiled ? 0 : -2;
            spec.top = tiled ? 0 : 4;
            spec.compression = compression;
            spec.tiled = tiled;
            spec.owner = "seed";
            spec.cameraScale = 2;
            int type = 0;
            for (const char* name : {"R", "G", "B", "A", "Z", "id"}) {
                ExrChannel channel{name, std::string(name) == "id" ? 0 : type++ % 2 + 1, {}};
                for (int i = 0; i < 21; ++i) channel.samples.push_back(double((i * 37) % 251) / 8);
                spec.channels.push_back(channel);
            }
            WriteFileBytes(folder + "/seed-" + std::to_string(written++) + ".exr", WriteExr(spec));
        }
    }
    std::printf("%d seeds\n", written);
    return 0;
}
