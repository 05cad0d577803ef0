#include "framework/TBitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "framework/BitmapStream.h"
#include "platform/FileSystem.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

using namespace BmpField;

BmpLayout Layout(int32_t width, int32_t height, uint16_t bitCount = 24, uint32_t compression = 0,
             uint32_t headerSize = 40, uint32_t colorCount = 0) {
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitCount = bitCount;
    layout.compression = compression;
    layout.headerSize = headerSize;
    layout.colorCount = colorCount;
    return layout;
}

template <class Change>
BmpLayout Modified(BmpLayout layout, Change change) {
    change(layout);
    return layout;
}

Bytes Patched(Bytes bytes, size_t offset, uint32_t value) {
    SetLe32(bytes, offset, value);
    return bytes;
}

Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes PixelsOf(const Bytes& file) {
    return Bytes(file.begin() + Le32(file, kOffBits), file.end());
}

void Load(TBitmap& bitmap, const Bytes& file) {
    bitmap.LoadFromBytes(file.data(), file.size());
}

bool FileExists(const std::string& path) {
    return std::ifstream(path).good();
}

enum Outcome { kFails, kLoadsOther, kLoads24 };

struct LoadCase {
    const char* name;
    Bytes file;
    Outcome outcome;
    int32_t width;
    int32_t height;
};

std::vector<LoadCase> LoadCases() {
    const Bytes small = BuildBmp(Layout(1, 1));
    return {
        {"24-bit bottom-up", BuildBmp(Layout(3, 2)), kLoads24, 3, 2},
        {"24-bit top-down", BuildBmp(Layout(3, -2)), kLoads24, 3, 2},
        {"24-bit OS/2 core header", BuildBmp(Layout(3, 2, 24, 0, 12)), kLoads24, 3, 2},
        {"24-bit 124-byte header", BuildBmp(Layout(3, 2, 24, 0, 124)), kLoads24, 3, 2},
        {"24-bit 256-entry colour table", BuildBmp(Layout(3, 2, 24, 0, 40, 256)), kLoads24, 3, 2},
        {"24-bit 300-entry colour table", BuildBmp(Layout(3, 2, 24, 0, 40, 300)), kLoads24, 3, 2},
        {"1-bit", BuildBmp(Layout(5, 2, 1, 0, 40, 2)), kLoadsOther, 5, 2},
        {"4-bit", BuildBmp(Layout(5, 2, 4, 0, 40, 16)), kLoadsOther, 5, 2},
        {"8-bit", BuildBmp(Layout(5, 2, 8, 0, 40, 256)), kLoadsOther, 5, 2},
        {"8-bit OS/2 core header", BuildBmp(Layout(5, 2, 8, 0, 12, 256)), kLoadsOther, 5, 2},
        {"16-bit", BuildBmp(Layout(5, 2, 16)), kLoadsOther, 5, 2},
        {"32-bit", BuildBmp(Layout(5, 2, 32)), kLoadsOther, 5, 2},
        {"16-bit bit fields", BuildBmp(Layout(5, 2, 16, 3)), kLoadsOther, 5, 2},
        {"32-bit bit fields in a 124-byte header", BuildBmp(Layout(5, 2, 32, 3, 124)), kLoadsOther, 5, 2},
        {"8-bit run-length", BuildBmp(Layout(5, -2, 8, 1, 40, 256)), kLoadsOther, 5, 2},
        {"4-bit run-length", BuildBmp(Layout(5, 2, 4, 2, 40, 16)), kLoadsOther, 5, 2},
        {"0 bytes", {}, kLoadsOther, 0, 0},
        {"pixel data cut short", Cut(BuildBmp(Layout(2, 2)), 54 + 5), kLoads24, 2, 2},
        {"pixel data offset at the end of the file", Patched(small, kOffBits, uint32_t(small.size())), kLoads24, 1, 1},

        {"13 bytes", Cut(small, 13), kFails, 0, 0},
        {"signature MB", Patched(small, 0, 0x424D), kFails, 0, 0},
        {"planes 2", BuildBmp(Modified(Layout(1, 1), [](BmpLayout& s) { s.planes = 2; })), kFails, 0, 0},
        {"OS/2 planes 0", BuildBmp(Modified(Layout(1, 1, 24, 0, 12), [](BmpLayout& s) { s.planes = 0; })), kFails, 0, 0},
        {"ends before the header size", Cut(small, 16), kFails, 0, 0},
        {"ends inside the info header", Cut(small, 14 + 30), kFails, 0, 0},
        {"ends inside a 124-byte header", Cut(BuildBmp(Layout(1, 1, 24, 0, 124)), 14 + 100), kFails, 0, 0},
        {"header size 16", BuildBmp(Layout(1, 1, 24, 0, 16)), kFails, 0, 0},
        {"bit-field masks cut short", Cut(BuildBmp(Layout(1, 1, 16, 3)), 14 + 40 + 8), kFails, 0, 0},
        {"colour table cut short", Cut(BuildBmp(Layout(1, 1, 8, 0, 40, 256)), 14 + 40 + 100), kFails, 0, 0},
        {"OS/2 colour table cut short", Cut(BuildBmp(Layout(1, 1, 8, 0, 12, 256)), 26 + 100), kFails, 0, 0},
        {"implied 8-bit colour table missing", BuildBmp(Layout(1, 1, 8)), kFails, 0, 0},
        {"colour count beyond the file", Patched(small, kClrUsed, 0xFFFFFFFF), kFails, 0, 0},
        {"2 bits per pixel", BuildBmp(Layout(1, 1, 2, 0, 40, 4)), kFails, 0, 0},
        {"24-bit run-length", BuildBmp(Layout(1, 1, 24, 1)), kFails, 0, 0},
        {"24-bit compression 4", BuildBmp(Layout(1, 1, 24, 4)), kFails, 0, 0},
        {"16-bit OS/2 core header", BuildBmp(Layout(1, 1, 16, 0, 12)), kFails, 0, 0},
        {"width 0", BuildBmp(Layout(0, 1)), kFails, 0, 0},
        {"width -1", Patched(small, kWidth, uint32_t(-1)), kFails, 0, 0},
        {"height 0", BuildBmp(Layout(1, 0)), kFails, 0, 0},
        {"height -2147483648", Patched(small, kHeight, 0x80000000u), kFails, 0, 0},
        {"8-bit height -2147483648", Patched(BuildBmp(Layout(1, 1, 8, 0, 40, 2)), kHeight, 0x80000000u), kFails, 0, 0},
        {"pixel data offset beyond the end", Patched(small, kOffBits, uint32_t(small.size() + 1)), kFails, 0, 0},
        {"pixel data offset 0xFFFFFFFF", Patched(small, kOffBits, 0xFFFFFFFF), kFails, 0, 0},
        {"pixel data offset inside the headers", Patched(small, kOffBits, 50), kFails, 0, 0},
        {"3000000 x 2000000 pixels", Patched(Patched(small, kWidth, 3000000), kHeight, 2000000), kFails, 0, 0},
        {"2147483647 x -2147483647 pixels",
         Patched(Patched(small, kWidth, 0x7FFFFFFF), kHeight, 0x80000001u), kFails, 0, 0},
    };
}

template <class Image>
void ExpectOutcome(const Image& image, const LoadCase& c) {
    EXPECT_EQ(image.PixelFormat() == pf24bit, c.outcome == kLoads24);
    EXPECT_EQ(image.Width(), c.width);
    EXPECT_EQ(image.Height(), c.height);
}

// Every row goes through memory, through a file and through the job's
// streamed open of a file: the three share the parser but not the reads.
TEST(TBitmapLoad, FollowsTheLoadTable) {
    TempDir dir;
    std::string path = dir / "case.bmp";
    for (const LoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(path, c.file);
        TBitmap fromBytes;
        TBitmap fromFile;
        BitmapStream streamed;
        if (c.outcome == kFails) {
            EXPECT_THROW(Load(fromBytes, c.file), EBitmapError);
            EXPECT_THROW(fromFile.LoadFromFile(path), EBitmapError);
            EXPECT_THROW(streamed.Open(path), EBitmapError);
            continue;
        }
        Load(fromBytes, c.file);
        fromFile.LoadFromFile(path);
        streamed.Open(path);
        ExpectOutcome(fromBytes, c);
        ExpectOutcome(fromFile, c);
        ExpectOutcome(streamed, c);
    }
}

TEST(TBitmapLoad, MissingFileFailsAsBitmapError) {
    TempDir dir;
    TBitmap bitmap;
    EXPECT_THROW(bitmap.LoadFromFile(dir / "absent.bmp"), EBitmapError);
}

// Stored rows hold 10 * (stored index) in their first byte.
Bytes NumberedRows(uint32_t stride, int rows) {
    Bytes pixels(stride * rows, 0xEE);
    for (int r = 0; r < rows; ++r) pixels[r * stride] = static_cast<uint8_t>(10 * r);
    return pixels;
}

TEST(TBitmapScanLine, RowZeroIsTheTopRowInEitherOrder) {
    struct Case {
        const char* name;
        int32_t heightField;
        uint32_t headerSize;
        bool topDown;
    } cases[] = {
        {"bottom-up", 3, 40, false},
        {"top-down", -3, 40, true},
        {"OS/2, always bottom-up", 3, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpLayout layout = Layout(1, c.heightField, 24, 0, c.headerSize);
        layout.pixels = NumberedRows(4, 3);
        TBitmap bitmap;
        Load(bitmap, BuildBmp(layout));
        for (int32_t row = 0; row < 3; ++row) {
            int stored = c.topDown ? row : 2 - row;
            EXPECT_EQ(bitmap.ScanLine(row)[0], 10 * stored) << "row " << row;
        }

        // A write through row 0 lands in the stored row that a save writes there.
        bitmap.ScanLine(0)[1] = 0x42;
        Bytes saved = PixelsOf(bitmap.SaveToBytes());
        EXPECT_EQ(saved[(c.topDown ? 0 : 2) * 4 + 1], 0x42);
    }
}

struct RoundTripCase {
    const char* name;
    BmpLayout source;
    BmpLayout expected;  // the file a save must write, byte for byte
};

std::vector<RoundTripCase> RoundTripCases(int32_t width) {
    BmpLayout bottomUp = Layout(width, 3);
    BmpLayout resolution = Modified(bottomUp, [](BmpLayout& s) {
        s.xPelsPerMeter = 1234;
        s.yPelsPerMeter = -5678;
    });
    BmpLayout v5 = Layout(width, -3, 24, 0, 124);
    return {
        {"bottom-up", bottomUp, bottomUp},
        {"top-down", Layout(width, -3), Layout(width, -3)},
        {"OS/2 core header", Layout(width, 3, 24, 0, 12), Layout(width, 3, 24, 0, 12)},
        {"resolution", resolution, resolution},
        {"colour table", Layout(width, 3, 24, 0, 40, 3), Layout(width, 3, 24, 0, 40, 3)},
        {"124-byte header saved as 40", v5, Layout(width, -3)},
        {"300 colours saved as 256", Layout(width, 3, 24, 0, 40, 300), Layout(width, 3, 24, 0, 40, 256)},
        {"OS/2 colour table dropped", Layout(width, 3, 24, 0, 12, 5), Layout(width, 3, 24, 0, 12)},
    };
}

// Widths 1 to 4 give the four paddings; the builder's pixel pattern puts
// non-zero bytes into the padding, so a save that drops them shows.
TEST(TBitmapSave, WritesTheLoadedFileBackByteForByte) {
    TempDir dir;
    std::string in = dir / "in.bmp";
    std::string out = dir / "out.bmp";
    for (int32_t width = 1; width <= 4; ++width) {
        for (const RoundTripCase& c : RoundTripCases(width)) {
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width));
            Bytes expected = BuildBmp(c.expected);
            WriteFileBytes(in, BuildBmp(c.source));
            WriteFileBytes(out, Bytes(100, 0x77));  // replaced without a question
            TBitmap bitmap;
            bitmap.LoadFromFile(in);
            bitmap.SaveToFile(out);
            EXPECT_EQ(ReadFileBytes(out), expected);
            EXPECT_EQ(bitmap.SaveToBytes(), expected);
        }
    }
}

TEST(TBitmapSave, HeaderFieldsAreTheDocumentedOnes) {
    BmpLayout windows = Layout(2, -3, 24, 0, 108, 2);
    windows.pixels = Bytes(8 * 3, 0);
    TBitmap bitmap;
    Load(bitmap, BuildBmp(windows));
    Bytes saved = bitmap.SaveToBytes();
    ASSERT_EQ(saved.size(), 14u + 40 + 8 + 24);
    EXPECT_EQ(Le32(saved, 2), saved.size());      // bfSize
    EXPECT_EQ(Le32(saved, 6), 0u);                // reserved
    EXPECT_EQ(Le32(saved, kOffBits), 14u + 40 + 8);
    EXPECT_EQ(Le32(saved, 14), 40u);              // biSize
    EXPECT_EQ(Le32(saved, kHeight), uint32_t(-3));
    EXPECT_EQ(Le16(saved, 26), 1);                // planes
    EXPECT_EQ(Le16(saved, 28), 24);               // bit count
    EXPECT_EQ(Le32(saved, 30), 0u);               // compression
    EXPECT_EQ(Le32(saved, kSizeImage), 8u * 3);
    EXPECT_EQ(Le32(saved, kClrUsed), 2u);
    EXPECT_EQ(Le32(saved, 50), 0u);               // biClrImportant

    BmpLayout os2 = Layout(2, 3, 24, 0, 12);
    os2.pixels = Bytes(8 * 3, 0);
    Load(bitmap, BuildBmp(os2));
    saved = bitmap.SaveToBytes();
    ASSERT_EQ(saved.size(), 26u + 24);
    EXPECT_EQ(Le32(saved, kOffBits), 26u);
    EXPECT_EQ(Le32(saved, 14), 12u);
    EXPECT_EQ(Le16(saved, 18), 2);
    EXPECT_EQ(Le16(saved, 20), 3);
}

TEST(TBitmapSave, OnlyA24BitImageCanBeSaved) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes file;
        bool load;
    } cases[] = {
        {"never loaded", {}, false},
        {"0-byte file", {}, true},
        {"8-bit", BuildBmp(Layout(2, 2, 8, 0, 40, 256)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap;
        if (c.load) Load(bitmap, c.file);
        EXPECT_THROW(bitmap.SaveToBytes(), EBitmapError);
        EXPECT_THROW(bitmap.SaveToFile(dir / "out.bmp"), EBitmapError);
        EXPECT_FALSE(FileExists(dir / "out.bmp"));
    }
}

TEST(TBitmapSave, UnwritablePathFailsAsBitmapError) {
    TempDir dir;
    TBitmap bitmap;
    Load(bitmap, BuildBmp(Layout(1, 1)));
    EXPECT_THROW(bitmap.SaveToFile(dir / (std::string("absent") + platform::kPathSeparator + "out.bmp")),
                 EBitmapError);
}

TEST(TBitmapLoad, ShortPixelDataIsZeroFilledEvenOverAnEarlierImage) {
    BmpLayout full = Layout(2, 2);  // stride 8, 16 pixel bytes
    full.pixels = Bytes(16, 0xFF);
    BmpLayout partial = full;
    partial.pixels = {1, 2, 3, 4, 5};
    Bytes expected = {1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    TBitmap fresh;
    Load(fresh, BuildBmp(partial));
    EXPECT_EQ(PixelsOf(fresh.SaveToBytes()), expected);

    TBitmap reused;
    Load(reused, BuildBmp(full));
    Load(reused, BuildBmp(partial));
    EXPECT_EQ(PixelsOf(reused.SaveToBytes()), expected);
}

TEST(TBitmapLoad, FailedLoadLeavesTheImageAsItWas) {
    Bytes original = BuildBmp(Layout(3, -2, 24, 0, 40, 2));
    for (const LoadCase& c : LoadCases()) {
        if (c.outcome != kFails) continue;
        SCOPED_TRACE(c.name);
        TBitmap bitmap;
        Load(bitmap, original);
        EXPECT_THROW(Load(bitmap, c.file), EBitmapError);
        EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
        EXPECT_EQ(bitmap.SaveToBytes(), original);
    }
}

TEST(TBitmapLoad, ZeroByteFileEmptiesAnEarlierImage) {
    TBitmap bitmap;
    Load(bitmap, BuildBmp(Layout(3, 2)));
    Load(bitmap, {});
    EXPECT_NE(bitmap.PixelFormat(), pf24bit);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
}

// Frames of one size must not cost an allocation each.
TEST(TBitmapLoad, ReusesThePixelBufferForSameOrSmallerImages) {
    TBitmap bitmap;
    Load(bitmap, BuildBmp(Layout(4, -4)));
    const uint8_t* buffer = bitmap.ScanLine(0);
    Load(bitmap, BuildBmp(Layout(4, -4)));
    EXPECT_EQ(bitmap.ScanLine(0), buffer);
    Load(bitmap, BuildBmp(Layout(2, -2)));
    EXPECT_EQ(bitmap.ScanLine(0), buffer);
    Load(bitmap, BuildBmp(Layout(3, 1, 8, 0, 40, 256)));
    Load(bitmap, BuildBmp(Layout(4, -4)));
    EXPECT_EQ(bitmap.ScanLine(0), buffer);
}

class TBitmapLimit : public ::testing::Test {
protected:
    void TearDown() override { TBitmap::SetMaxPixelBytes(saved_); }

private:
    uint64_t saved_ = TBitmap::MaxPixelBytes();
};

TEST_F(TBitmapLimit, PixelBufferAboveTheMaximumFailsBeforeAllocating) {
    Bytes file = BuildBmp(Layout(5, 3));  // stride 16: 48 pixel bytes
    TBitmap bitmap;
    TBitmap::SetMaxPixelBytes(48);
    Load(bitmap, file);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);

    TBitmap::SetMaxPixelBytes(47);
    EXPECT_THROW(Load(bitmap, file), EBitmapError);

    // Header-only files claiming more than memory holds; a non-24-bit
    // image needs no buffer and is not limited.
    Bytes header = Cut(BuildBmp(Layout(1, 1)), 54);
    TBitmap::SetMaxPixelBytes(1 << 20);
    EXPECT_THROW(Load(bitmap, Patched(Patched(header, kWidth, 0x7FFFFFFF), kHeight, 0x7FFFFFFF)),
                 EBitmapError);
    EXPECT_THROW(Load(bitmap, Patched(Patched(header, kWidth, 1000), kHeight, 1000)), EBitmapError);
    Bytes indexed = BuildBmp(Layout(1, 1, 8, 0, 40, 2));
    Load(bitmap, Patched(Patched(indexed, kWidth, 100000), kHeight, 100000));
    EXPECT_EQ(bitmap.Width(), 100000);
    EXPECT_NE(bitmap.PixelFormat(), pf24bit);
}

}  // namespace
