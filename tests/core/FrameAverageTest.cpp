// A frame's two sources are each read forwards through the file, whatever
// the row order of the three images, and every result byte is the mean of
// the two source bytes of its pixel.
#include "core/FrameAverage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/ByteSource.h"
#include "support/BmpBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes in memory that note where each read of pixel rows began.
class RecordingSource : public bmp::MemorySource {
public:
    RecordingSource(const Bytes& bytes, uint64_t pixelOffset, std::vector<uint64_t>& reads)
        : MemorySource(bytes.data(), bytes.size()), pixelOffset_(pixelOffset), reads_(reads) {}
    size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
        if (offset >= pixelOffset_ && count >= 1024) reads_.push_back(offset);  // not the header's reads
        return MemorySource::ReadAt(offset, buffer, count);
    }

private:
    uint64_t pixelOffset_;
    std::vector<uint64_t>& reads_;
};

BmpLayout Pattern(int32_t width, int32_t height, int seed) {
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.pixels.resize(size_t(RowStride(width, 24)) * size_t(height < 0 ? -height : height));
    for (size_t i = 0; i < layout.pixels.size(); ++i) layout.pixels[i] = static_cast<uint8_t>(i * 13 + seed * 101 + i / 7);
    return layout;
}

std::unique_ptr<TBitmap> Loaded(const Bytes& file) {
    auto image = std::make_unique<TBitmap>();
    image->LoadFromBytes(file.data(), file.size());
    return image;
}

TEST(AverageFrameInto, ReadsEachSourceForwardsAndAveragesEveryPixel) {
    struct Case {
        const char* name;
        int32_t width, height;  // rows: bottom-up
        bool source1TopDown, source2TopDown, resultTopDown;
    } cases[] = {
        {"all bottom-up, many pieces", 1023, 700, false, false, false},
        {"all top-down", 1023, 700, true, true, true},
        {"sources bottom-up, result top-down", 640, 900, false, false, true},
        {"source 2 top-down", 1023, 700, false, true, false},
        {"source 1 top-down", 1023, 700, true, false, true},
        {"rows longer than a piece", int32_t(BitmapStream::kPieceBytes / 3) + 500, 3, false, false, false},
    };
    for (const Case& c : cases)
        for (const bool together : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (together ? ", both sources at once" : ", in turn"));
            const Bytes file1 = BuildBmp(Pattern(c.width, c.source1TopDown ? -c.height : c.height, 1));
            const Bytes file2 = BuildBmp(Pattern(c.width, c.source2TopDown ? -c.height : c.height, 2));
            const Bytes reference = BuildBmp(Pattern(c.width, c.resultTopDown ? -c.height : c.height, 3));
            std::vector<uint64_t> reads1, reads2;
            BitmapStream source1, source2;
            source1.OpenSource(std::make_unique<RecordingSource>(file1, 54, reads1));
            source2.OpenSource(std::make_unique<RecordingSource>(file2, 54, reads2));
            if (together) {  // as on a share: pieces larger than the cache
                source1.SetPieceBytes(size_t(1) << 20);
                source2.SetPieceBytes(size_t(1) << 20);
            }
            const auto result = Loaded(reference);

            ASSERT_EQ(AverageFrameInto(*result, source1, source2, together), FrameRead::Done);

            for (const auto* reads : {&reads1, &reads2}) {
                ASSERT_GT(reads->size(), 1u);
                for (size_t i = 1; i < reads->size(); ++i)
                    ASSERT_GT((*reads)[i], (*reads)[i - 1]) << "read " << i << " goes backwards";
            }
            const auto image1 = Loaded(file1), image2 = Loaded(file2);
            for (int32_t row = 0; row < c.height; ++row) {
                const uint8_t* a = image1->ScanLine(row);
                const uint8_t* b = image2->ScanLine(row);
                Bytes expected(size_t(c.width) * 3);
                for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint8_t>((a[i] + b[i]) >> 1);
                const uint8_t* got = result->ScanLine(row);
                ASSERT_EQ(Bytes(got, got + expected.size()), expected) << "row " << row;
            }
            const Bytes saved = result->SaveToBytes();
            ASSERT_EQ(saved.size(), reference.size());
            EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 54), Bytes(reference.begin(), reference.begin() + 54))
                << "the result keeps the reference's headers";
        }
}

// A source that fails part-way names itself; source 1 before source 2,
// also where both are read at once.
TEST(AverageFrameInto, FailingReadNamesItsSource) {
    const Bytes good = BuildBmp(Pattern(1000, 400, 1));  // three pieces
    class FailingSource : public bmp::MemorySource {
    public:
        using MemorySource::MemorySource;
        size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
            if (offset > 600000) throw platform::FileError("read failed");
            return MemorySource::ReadAt(offset, buffer, count);
        }
    };
    const auto open = [&](BitmapStream& source, bool fails) {
        if (fails) source.OpenSource(std::make_unique<FailingSource>(good.data(), good.size()));
        else source.OpenBytes(good.data(), good.size());
    };
    struct Case {
        const char* label;
        bool firstFails, secondFails;
        FrameRead read;
    };
    const Case cases[] = {
        {"source 1", true, false, FrameRead::Source1Failed},
        {"source 2", false, true, FrameRead::Source2Failed},
        {"both", true, true, FrameRead::Source1Failed},
    };
    for (const Case& c : cases)
        for (const bool together : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (together ? ", both sources at once" : ", in turn"));
            BitmapStream source1, source2;
            open(source1, c.firstFails);
            open(source2, c.secondFails);
            EXPECT_EQ(AverageFrameInto(*Loaded(good), source1, source2, together), c.read);
        }
}

}  // namespace
