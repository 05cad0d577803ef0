// Writes the fuzzer's starting inputs made in code: every header kind, bit
// depth and row padding the reader knows, in a few bytes each.
//   make-seeds FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "support/BmpBuilder.h"

namespace {

struct Kind {
    uint16_t bitCount;
    uint32_t compression;
    uint32_t colorCount;
};

std::vector<BmpLayout> Recipes() {
    const Kind kinds[] = {{24, 0, 0}, {24, 0, 3}, {1, 0, 2}, {4, 0, 16}, {8, 0, 256},
                          {16, 0, 0}, {32, 0, 0}, {16, 3, 0}, {32, 3, 0}, {8, 1, 256}, {4, 2, 16}};
    std::vector<BmpLayout> recipes;
    for (uint32_t headerSize : {12u, 40u, 108u, 124u}) {
        for (const Kind& kind : kinds) {
            if (headerSize == 12 && (kind.compression != 0 || kind.bitCount == 16 || kind.bitCount == 32)) continue;
            for (int32_t width = 1; width <= 4; ++width) {
                for (int32_t height : {3, -3}) {
                    if (headerSize == 12 && height < 0) continue;
                    BmpLayout layout;
                    layout.width = width;
                    layout.height = height;
                    layout.bitCount = kind.bitCount;
                    layout.compression = kind.compression;
                    layout.headerSize = headerSize;
                    layout.colorCount = kind.colorCount;
                    recipes.push_back(layout);
                }
            }
        }
    }
    return recipes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-seeds FOLDER\n");
        return 64;
    }
    int count = 0;
    for (const BmpLayout& layout : Recipes()) {
        char name[32];
        std::snprintf(name, sizeof name, "/built-%03d.bmp", count++);
        WriteFileBytes(std::string(argv[1]) + name, BuildBmp(layout));
    }
    std::printf("%d seeds\n", count);
    return 0;
}
