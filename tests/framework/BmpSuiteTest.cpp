// The public BMP Suite corpus: good, questionable and bad files from many
// writers. Each must load or fail cleanly, as the table says.
#include "framework/TBitmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/BmpBuilder.h"

namespace {

namespace fs = std::filesystem;

enum Expected { kFails, kLoadsOther, kLoads24 };

// Decided from each file's headers: pf24bit only for uncompressed 24-bit
// files; the documented other combinations load without their pixels;
// the rest are malformed or outside the format's documented combinations.
const std::map<std::string, Expected> kExpected = {
    {"b/badbitcount.bmp", kFails},        // 30000 bits per pixel
    {"b/badbitssize.bmp", kLoadsOther},   // image size field is not needed
    {"b/baddens1.bmp", kLoadsOther},
    {"b/baddens2.bmp", kLoadsOther},
    {"b/badfilesize.bmp", kLoadsOther},   // file size field is not needed
    {"b/badheadersize.bmp", kLoadsOther}, // 66-byte header: its first 40 bytes count
    {"b/badpalettesize.bmp", kFails},     // colour table far beyond the file
    {"b/badplanes.bmp", kFails},
    {"b/badrle.bmp", kLoadsOther},        // run-length data is never decoded
    {"b/badrle4.bmp", kLoadsOther},
    {"b/badrle4bis.bmp", kLoadsOther},
    {"b/badrle4ter.bmp", kLoadsOther},
    {"b/badrlebis.bmp", kLoadsOther},
    {"b/badrleter.bmp", kLoadsOther},
    {"b/badwidth.bmp", kFails},           // negative width
    {"b/pal8badindex.bmp", kLoadsOther},
    {"b/reallybig.bmp", kFails},          // 3000000 x 2000000 at 24 bits
    {"b/rgb16-880.bmp", kLoadsOther},
    {"b/rletopdown.bmp", kLoadsOther},
    {"b/shortfile.bmp", kLoadsOther},
    {"g/pal1.bmp", kLoadsOther},
    {"g/pal1bg.bmp", kLoadsOther},
    {"g/pal1wb.bmp", kLoadsOther},
    {"g/pal4.bmp", kLoadsOther},
    {"g/pal4gs.bmp", kLoadsOther},
    {"g/pal4rle.bmp", kLoadsOther},
    {"g/pal8-0.bmp", kLoadsOther},
    {"g/pal8.bmp", kLoadsOther},
    {"g/pal8gs.bmp", kLoadsOther},
    {"g/pal8nonsquare.bmp", kLoadsOther},
    {"g/pal8os2.bmp", kLoadsOther},
    {"g/pal8rle.bmp", kLoadsOther},
    {"g/pal8topdown.bmp", kLoadsOther},
    {"g/pal8v4.bmp", kLoadsOther},
    {"g/pal8v5.bmp", kLoadsOther},
    {"g/pal8w124.bmp", kLoadsOther},
    {"g/pal8w125.bmp", kLoadsOther},
    {"g/pal8w126.bmp", kLoadsOther},
    {"g/rgb16-565.bmp", kLoadsOther},
    {"g/rgb16-565pal.bmp", kLoadsOther},
    {"g/rgb16.bmp", kLoadsOther},
    {"g/rgb16bfdef.bmp", kLoadsOther},
    {"g/rgb24.bmp", kLoads24},
    {"g/rgb24pal.bmp", kLoads24},         // 256-entry colour table
    {"g/rgb32.bmp", kLoadsOther},
    {"g/rgb32bf.bmp", kLoadsOther},
    {"g/rgb32bfdef.bmp", kLoadsOther},
    {"q/pal1huffmsb.bmp", kFails},        // OS/2 Huffman: 1 bit with compression 3
    {"q/pal1p1.bmp", kLoadsOther},
    {"q/pal2.bmp", kFails},               // 2 bits per pixel
    {"q/pal2color.bmp", kFails},
    {"q/pal4rlecut.bmp", kLoadsOther},
    {"q/pal4rletrns.bmp", kLoadsOther},
    {"q/pal8offs.bmp", kLoadsOther},
    {"q/pal8os2-hs.bmp", kLoadsOther},
    {"q/pal8os2-sz.bmp", kLoadsOther},
    {"q/pal8os2sp.bmp", kLoadsOther},
    {"q/pal8os2v2-16.bmp", kFails},       // 16-byte header
    {"q/pal8os2v2-40sz.bmp", kLoadsOther},
    {"q/pal8os2v2-sz.bmp", kLoadsOther},
    {"q/pal8os2v2.bmp", kLoadsOther},     // 64-byte header: its first 40 bytes count
    {"q/pal8oversizepal.bmp", kLoadsOther},
    {"q/pal8rlecut.bmp", kLoadsOther},
    {"q/pal8rletrns.bmp", kLoadsOther},
    {"q/rgb16-231.bmp", kLoadsOther},
    {"q/rgb16-3103.bmp", kLoadsOther},
    {"q/rgb16faketrns.bmp", kLoadsOther},
    {"q/rgb24jpeg.bmp", kFails},          // compression 4
    {"q/rgb24largepal.bmp", kLoads24},    // 300-entry colour table
    {"q/rgb24lprof.bmp", kLoads24},       // 124-byte header
    {"q/rgb24png.bmp", kFails},           // compression 5
    {"q/rgb24rle24.bmp", kFails},         // OS/2 run-length at 24 bits
    {"q/rgb32-111110.bmp", kLoadsOther},
    {"q/rgb32-7187.bmp", kLoadsOther},
    {"q/rgb32-xbgr.bmp", kLoadsOther},
    {"q/rgb32fakealpha.bmp", kLoadsOther},
    {"q/rgb32h52.bmp", kLoadsOther},
    {"q/rgba16-1924.bmp", kLoadsOther},
    {"q/rgba16-4444.bmp", kLoadsOther},
    {"q/rgba16-5551.bmp", kLoadsOther},
    {"q/rgba32-1.bmp", kLoadsOther},
    {"q/rgba32-1010102.bmp", kLoadsOther},
    {"q/rgba32-2.bmp", kLoadsOther},
    {"q/rgba32-61754.bmp", kLoadsOther},
    {"q/rgba32-81284.bmp", kLoadsOther},
    {"q/rgba32abf.bmp", kFails},          // compression 6
    {"q/rgba32h56.bmp", kLoadsOther},
    {"q/rgba64.bmp", kFails},             // 64 bits per pixel
};

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> names;
    for (const char* folder : {"g", "q", "b"}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(ZEFT_BMPSUITE_DIR) / folder)) {
            names.push_back(std::string(folder) + "/" + entry.path().filename().string());
        }
    }
    return names;
}

std::vector<uint8_t> PixelBytes(const std::vector<uint8_t>& file, const TBitmap& bitmap) {
    size_t stride = (size_t(bitmap.Width()) * 3 + 3) & ~size_t(3);
    auto begin = file.begin() + Le32(file, 10);
    return std::vector<uint8_t>(begin, begin + stride * bitmap.Height());
}

// A 24-bit file saved again keeps its pixel bytes, padding included, and
// the saved file loads to the same image.
void ExpectRoundTrip(const TBitmap& bitmap, const std::vector<uint8_t>& original) {
    std::vector<uint8_t> saved = bitmap.SaveToBytes();
    EXPECT_EQ(PixelBytes(saved, bitmap), PixelBytes(original, bitmap));
    TBitmap reloaded;
    reloaded.LoadFromBytes(saved.data(), saved.size());
    EXPECT_EQ(reloaded.SaveToBytes(), saved);
}

TEST(BmpSuite, EveryFileLoadsOrFailsAsExpected) {
    std::vector<std::string> files = CorpusFiles();
    EXPECT_EQ(files.size(), kExpected.size());
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        auto expected = kExpected.find(name);
        ASSERT_NE(expected, kExpected.end()) << "file missing from the table";
        std::string path = std::string(ZEFT_BMPSUITE_DIR) + "/" + name;
        TBitmap bitmap;
        if (expected->second == kFails) {
            EXPECT_THROW(bitmap.LoadFromFile(path), EBitmapError);
            continue;
        }
        ASSERT_NO_THROW(bitmap.LoadFromFile(path));
        EXPECT_GT(bitmap.Width(), 0);
        EXPECT_GT(bitmap.Height(), 0);
        EXPECT_EQ(bitmap.PixelFormat() == pf24bit, expected->second == kLoads24);
        if (bitmap.PixelFormat() == pf24bit) ExpectRoundTrip(bitmap, ReadFileBytes(path));
    }
}

}  // namespace
