// Writes a deterministic sequence of 24-bit bottom-up BMP frames:
//   frames DIR WIDTH HEIGHT COUNT SEED
// DIR/00000000.bmp ... ; pixel bytes from a seeded generator, padding zero,
// as an ordinary writer leaves it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void Put(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> Headers(int32_t width, int32_t height, uint32_t pixelBytes) {
    std::vector<uint8_t> h(54, 0);
    h[0] = 'B';
    h[1] = 'M';
    Put(h, 2, 54 + pixelBytes, 4);
    Put(h, 10, 54, 4);
    Put(h, 14, 40, 4);
    Put(h, 18, static_cast<uint32_t>(width), 4);
    Put(h, 22, static_cast<uint32_t>(height), 4);
    Put(h, 26, 1, 2);
    Put(h, 28, 24, 2);
    Put(h, 34, pixelBytes, 4);
    Put(h, 38, 0, 4);
    Put(h, 42, 0, 4);
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: frames DIR WIDTH HEIGHT COUNT SEED\n");
        return 64;
    }
    const std::string dir = argv[1];
    const int32_t width = std::atoi(argv[2]);
    const int32_t height = std::atoi(argv[3]);
    const int32_t count = std::atoi(argv[4]);
    const uint64_t seed = std::strtoull(argv[5], nullptr, 10);
    const uint32_t rowBytes = uint32_t(width) * 3;
    const uint32_t stride = (rowBytes + 3) & ~3u;
    std::vector<uint8_t> file = Headers(width, height, stride * uint32_t(height));
    file.resize(54 + size_t(stride) * height, 0);
    for (int32_t frame = 0; frame < count; ++frame) {
        uint64_t state = seed * 1000003u + uint64_t(frame);
        for (int32_t row = 0; row < height; ++row) {
            uint8_t* p = file.data() + 54 + size_t(row) * stride;
            for (uint32_t i = 0; i < rowBytes; i += 8) {
                uint64_t bits = SplitMix(state);
                for (uint32_t k = 0; k < 8 && i + k < rowBytes; ++k) p[i + k] = uint8_t(bits >> (8 * k));
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "/%08d.bmp", frame);
        FILE* out = std::fopen((dir + name).c_str(), "wb");
        if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
            std::perror(name);
            return 1;
        }
    }
    return 0;
}
