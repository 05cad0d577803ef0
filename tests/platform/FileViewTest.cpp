// Mapped views of frame files: what they show, that they stay private, and
// that a file cut short under a view reads as zeros instead of faulting.
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/TBitmap.h"
#include "platform/FileSystem.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 12) + 1);
    return bytes;
}

Bytes Copy(const uint8_t* data, size_t size) {
    return Bytes(data, data + size);
}

// Three pages and a bit, viewed from an offset that is no page boundary.
constexpr size_t kFileSize = 3 * 4096 + 100;
constexpr size_t kOffset = 54;

#ifndef _WIN32
TEST(FileView, ShowsTheBytesAndKeepsWritesPrivateAfterTheFileIsClosed) {
    TempDir dir;
    const Bytes content = Pattern(kFileSize);
    WriteFileBytes(dir / "frame", content);
    platform::FileView view;
    {
        platform::InputFile file(dir / "frame");
        platform::FileView mapped = file.Map(kOffset, kFileSize - kOffset);
        ASSERT_TRUE(mapped);
        view.Swap(mapped);
    }
    ASSERT_EQ(view.Size(), kFileSize - kOffset);
    EXPECT_EQ(Copy(view.Data(), view.Size()), Bytes(content.begin() + kOffset, content.end()));

    view.Data()[0] ^= 0xFF;
    view.Data()[view.Size() - 1] ^= 0xFF;
    EXPECT_EQ(ReadFileBytes(dir / "frame"), content);
}

TEST(FileView, RefusesRangesBeyondTheFile) {
    TempDir dir;
    WriteFileBytes(dir / "frame", Pattern(kFileSize));
    platform::InputFile file(dir / "frame");
    EXPECT_FALSE(file.Map(0, kFileSize + 1));
    EXPECT_FALSE(file.Map(kFileSize, 1));
    EXPECT_FALSE(file.Map(0, 0));
    EXPECT_TRUE(file.Map(kFileSize - 1, 1));
}

// Another program truncates the file while it is mapped: reading or writing
// the vanished part must not raise SIGBUS; it reads as zeros, like the part
// a short file leaves out.
TEST(FileView, FileTruncatedUnderTheViewReadsZerosWhereItWasCut) {
    struct Case {
        const char* label;
        size_t cutTo;
    };
    const Case cases[] = {
        {"inside the first page", 100},
        {"on a page boundary", 2 * 4096},
        {"to nothing", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const Bytes content = Pattern(kFileSize);
        WriteFileBytes(dir / "frame", content);
        platform::InputFile file(dir / "frame");
        platform::FileView view = file.Map(kOffset, kFileSize - kOffset);
        ASSERT_TRUE(view);

        fs::resize_file(dir / "frame", c.cutTo);
        Bytes expected(view.Size(), 0);
        if (c.cutTo > kOffset) std::copy(content.begin() + kOffset, content.begin() + c.cutTo, expected.begin());
        EXPECT_EQ(Copy(view.Data(), view.Size()), expected);

        view.Data()[view.Size() - 1] = 0x5A;
        EXPECT_EQ(view.Data()[view.Size() - 1], 0x5A);
    }
}

// The same through the bitmap: a frame cut short after its load still
// averages and saves whole, its cut part reading as zeros or as before.
TEST(FileView, FrameTruncatedAfterItsLoadStillSavesWhole) {
    TempDir dir;
    BmpSpec spec;
    spec.width = 1024;
    spec.height = 512;  // 1.5 MiB of pixels: a frame size that is mapped
    spec.pixels = Pattern(size_t(1024) * 3 * 512);
    const Bytes file = BuildBmp(spec);
    WriteFileBytes(dir / "frame.bmp", file);
    TBitmap bitmap;
    bitmap.LoadFromFile(dir / "frame.bmp");

    const size_t cut = 54 + 100000;
    fs::resize_file(dir / "frame.bmp", cut);
    for (int32_t row = 0; row < bitmap.Height(); ++row) bitmap.ScanLine(row)[0] ^= 1;
    bitmap.SaveToFile(dir / "out.bmp");

    const Bytes saved = ReadFileBytes(dir / "out.bmp");
    ASSERT_EQ(saved.size(), file.size());
    for (size_t i = 54; i < saved.size(); ++i) {
        const bool rowStart = (i - 54) % (1024 * 3) == 0;
        const uint8_t before = static_cast<uint8_t>(file[i] ^ (rowStart ? 1 : 0));
        const uint8_t zero = static_cast<uint8_t>(rowStart ? 1 : 0);
        if (i < cut) {
            ASSERT_EQ(saved[i], before) << "byte " << i;
        } else {
            ASSERT_TRUE(saved[i] == before || saved[i] == zero) << "byte " << i;
        }
    }
}
#endif

}  // namespace
