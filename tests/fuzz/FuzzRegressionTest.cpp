// Every input that once broke the reader (tests/fuzz/regressions, named
// after what it broke) and the BMP Suite's files from many writers, through
// the fuzzer's own checks, in every tree.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/BitmapRoundTrip.h"
#include "framework/TBitmap.h"
#include "support/BmpBuilder.h"

namespace fs = std::filesystem;

namespace {

class FuzzRegressionTest : public ::testing::Test {
protected:
    void SetUp() override { TBitmap::SetMaxPixelBytes(kFuzzMaxPixelBytes); }
    void TearDown() override { TBitmap::SetMaxPixelBytes(saved_); }

private:
    uint64_t saved_ = TBitmap::MaxPixelBytes();
};

TEST_F(FuzzRegressionTest, KeptInputsPassTheFuzzerChecks) {
    int checked = 0;
    for (const char* folder : {ZEFT_FUZZ_REGRESSIONS_DIR, ZEFT_BMPSUITE_DIR}) {
        if (!fs::exists(folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".bmp") continue;
            const std::vector<uint8_t> bytes = ReadFileBytes(entry.path().string());
            EXPECT_EQ(CheckBitmapRoundTrip(bytes.data(), bytes.size()), "") << entry.path();
            ++checked;
        }
    }
    EXPECT_GT(checked, 0) << "no input found";
}

}  // namespace
