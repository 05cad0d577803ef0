// Compares the pixels of two 24-bit uncompressed BMP files, whatever their
// headers, row order and padding:  pixels A B  -> exit 0 when equal.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Image {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first, width * 3 bytes per row
};

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

bool Load(const char* path, Image& image) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || Le32(b, 14) < 40) return false;
    uint32_t offset = Le32(b, 10);
    int32_t width = int32_t(Le32(b, 18)), heightField = int32_t(Le32(b, 22));
    if (b[28] != 24 || Le32(b, 30) != 0 || width <= 0 || heightField == 0) return false;
    int32_t height = heightField < 0 ? -heightField : heightField;
    size_t row = size_t(width) * 3, stride = (row + 3) & ~size_t(3);
    if (offset + stride * height > b.size()) return false;
    image.width = width;
    image.height = height;
    image.rgb.resize(row * height);
    for (int32_t r = 0; r < height; ++r) {
        size_t stored = heightField < 0 ? size_t(r) : size_t(height - 1 - r);
        std::copy_n(b.begin() + offset + stored * stride, row, image.rgb.begin() + r * row);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 64;
    Image a, b;
    if (!Load(argv[1], a) || !Load(argv[2], b)) return 2;
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb ? 0 : 1;
}
