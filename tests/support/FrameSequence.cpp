#include "FrameSequence.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/PathText.h"
#include "support/BmpBuilder.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kPixelOffset = 54;
constexpr size_t kRowStride = 8;  // two pixels and two padding bytes
constexpr size_t kRowBytes = 6;

}  // namespace

fs::path Utf8Path(const std::string& path) {
    return fs::u8path(path);
}

std::vector<uint8_t> SequenceFrame(int32_t number, int sequence) {
    BmpLayout layout;
    layout.width = 2;
    layout.height = 2;
    layout.pixels.resize(2 * kRowStride);
    for (size_t i = 0; i < layout.pixels.size(); ++i)
        layout.pixels[i] = static_cast<uint8_t>(number * 7 + static_cast<int>(i) * 31 + sequence * 101);
    return BuildBmp(layout);
}

std::vector<uint8_t> AveragedFrame(int32_t reference, int32_t number) {
    std::vector<uint8_t> expected = SequenceFrame(reference, 1);
    const std::vector<uint8_t> one = SequenceFrame(number, 1), two = SequenceFrame(number, 2);
    for (size_t row = 0; row < 2; ++row)
        for (size_t k = 0; k < kRowBytes; ++k) {
            const size_t at = kPixelOffset + row * kRowStride + k;
            expected[at] = static_cast<uint8_t>((one[at] + two[at]) >> 1);
        }
    return expected;
}

void WriteSequence(const std::string& folder, int sequence, int32_t first, int32_t last) {
    fs::create_directories(Utf8Path(folder));
    for (int32_t n = first; n <= last; ++n) {
        const std::vector<uint8_t> bytes = SequenceFrame(n, sequence);
        std::ofstream file(Utf8Path(folder) / FrameFileName(n), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file.flush()) throw std::runtime_error("cannot write a frame into " + folder);
    }
}

std::vector<uint8_t> ReadFrame(const std::string& folder, int32_t number) {
    std::ifstream file(Utf8Path(folder) / FrameFileName(number), std::ios::binary);
    if (!file) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

size_t EntryCount(const std::string& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Utf8Path(folder))) ++count;
    return count;
}

size_t EntryCountBesideRecords(const std::string& folder) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(Utf8Path(folder)))
        if (entry.path().filename().string().rfind(".zeft-ledger-", 0) != 0) ++count;
    return count;
}
