// PNG sequences through the job: the mean at the file's own depth in every
// layout, source 1's chunks kept, and refusals that leave nothing behind.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <filesystem>

#include "core/FrameFormat.h"
#include "core/FrameRange.h"
#include "core/RunRecord.h"
#include "formats/ExrFrame.h"
#include "formats/PngFrame.h"
#include "platform/FileSystem.h"
#include "support/BmpBuilder.h"
#include "support/FakeWindow.h"
#include "support/PngFiles.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const std::string kSep(1, platform::kPathSeparator);
const char kNormalEnd[] = "正常終了";

class PngJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"a", "b", "out"}) fs::create_directory(dir / folder);
    }

    std::string PathOf(const std::string& folder, int32_t number) {
        return dir / (folder + kSep + FrameFileName(number, FrameFormat::Png));
    }
    void Put(const std::string& folder, int32_t number, const std::vector<uint8_t>& file) {
        ASSERT_FALSE(file.empty());
        WriteFileBytes(PathOf(folder, number), file);
    }
    FakeWindow Run(const std::string& first, const std::string& last) {
        FakeWindow window(dir / "a", dir / "b", dir / "out", first, last);
        window.Run();
        return window;
    }

    TempDir dir;
};

// Samples that reach both ends of the depth and sums that are odd, so that
// a mean rounded up, one taken over bytes of 16-bit samples, or one that
// overflows differs from the exact one.
std::vector<uint16_t> Samples(size_t count, int bitDepth, unsigned seed) {
    const uint32_t top = bitDepth == 16 ? 65535 : 255;
    std::vector<uint16_t> samples;
    uint32_t state = seed * 2654435761u + 12345;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345;
        const uint32_t value = i % 5 == 0 ? top - (seed & 1) : (state >> 8) % (top + 1);
        samples.push_back(uint16_t(value));
    }
    return samples;
}

TEST_F(PngJobTest, AveragesEveryDepthAndLayoutExactlyAndKeepsSource1sChunks) {
    struct Layout {
        const char* label;
        int colorType;
    };
    const Layout layouts[] = {{"grey", PNG_COLOR_TYPE_GRAY},
                              {"grey + alpha", PNG_COLOR_TYPE_GRAY_ALPHA},
                              {"RGB", PNG_COLOR_TYPE_RGB},
                              {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA}};
    int32_t frame = 0;
    std::vector<std::pair<PngRecipe, PngRecipe>> sources;
    for (int bitDepth : {8, 16}) {
        for (const Layout& layout : layouts) {
            PngRecipe one;
            one.width = 5;
            one.height = 3;
            one.bitDepth = bitDepth;
            one.colorType = layout.colorType;
            one.interlaced = frame % 3 == 1;  // read whole, written plain
            PngRecipe two = one;
            two.interlaced = frame % 3 == 2;
            const size_t count = size_t(one.width * one.height * ChannelsOf(layout.colorType));
            one.samples = Samples(count, bitDepth, unsigned(2 * frame));
            two.samples = Samples(count, bitDepth, unsigned(2 * frame + 1));
            one.text = "render A, frame " + std::to_string(frame);
            one.textAfter = "after the image";
            one.physicalSize = true;
            two.text = "render B";
            Put("a", frame, WritePng(one));
            Put("b", frame, WritePng(two));
            sources.emplace_back(one, two);
            ++frame;
        }
    }
    // A run's frames all have the layout of its first: a run for each.
    for (int32_t n = 0; n < frame; ++n) {
        const PngRecipe& one = sources[size_t(n)].first;
        const PngRecipe& two = sources[size_t(n)].second;
        SCOPED_TRACE("frame " + std::to_string(n) + ", " + std::to_string(one.bitDepth) + "-bit, colour type " +
                     std::to_string(one.colorType));
        EXPECT_EQ(Run(FrameNumberText(n), FrameNumberText(n)).message, kNormalEnd);
        const std::vector<uint8_t> written = ReadFileBytes(PathOf("out", n));
        PngRecipe out;
        ASSERT_TRUE(ReadPng(written, out));
        EXPECT_EQ(out.width, one.width);
        EXPECT_EQ(out.height, one.height);
        EXPECT_EQ(out.bitDepth, one.bitDepth);
        EXPECT_EQ(out.colorType, one.colorType);
        std::vector<uint16_t> mean;
        for (size_t i = 0; i < one.samples.size(); ++i)
            mean.push_back(uint16_t((uint32_t(one.samples[i]) + two.samples[i]) >> 1));
        EXPECT_EQ(out.samples, mean);
        const std::vector<PngChunk> kept = AncillaryChunks(written);
        const std::vector<PngChunk> original = AncillaryChunks(ReadFileBytes(PathOf("a", n)));
        ASSERT_EQ(kept.size(), original.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].type, original[i].type);
            EXPECT_EQ(kept[i].bytes, original[i].bytes) << kept[i].type;
        }
    }
}

// What a palette, grey packed below 8 bits or a colour key shows, by the
// rules of PNG: palette entries (with their alpha), grey scaled to 8 bits,
// a key as alpha (clear where a pixel is the key, opaque elsewhere).
PngRecipe Shown(const PngRecipe& recipe) {
    PngRecipe shown = recipe;
    shown.samples.clear();
    shown.key.clear();
    shown.paletteAlpha.clear();
    const bool palette = recipe.colorType == PNG_COLOR_TYPE_PALETTE;
    const bool alpha = !recipe.key.empty() || !recipe.paletteAlpha.empty();
    shown.colorType = (palette ? PNG_COLOR_TYPE_RGB : recipe.colorType) | (alpha ? PNG_COLOR_MASK_ALPHA : 0);
    shown.bitDepth = std::max(recipe.bitDepth, 8);
    const uint16_t opaque = shown.bitDepth == 16 ? 65535 : 255;
    const size_t channels = size_t(ChannelsOf(recipe.colorType));
    for (size_t i = 0; i < recipe.samples.size(); i += channels) {
        if (palette) {
            const uint16_t index = recipe.samples[i];
            const PngColour colour = PaletteEntry(index);
            shown.samples.insert(shown.samples.end(), {colour.red, colour.green, colour.blue});
            if (alpha) shown.samples.push_back(index < recipe.paletteAlpha.size() ? recipe.paletteAlpha[index] : 255);
            continue;
        }
        const std::vector<uint16_t> pixel(recipe.samples.begin() + std::ptrdiff_t(i),
                                          recipe.samples.begin() + std::ptrdiff_t(i + channels));
        for (uint16_t value : pixel)
            shown.samples.push_back(recipe.bitDepth < 8 ? uint16_t(value * 255 / ((1 << recipe.bitDepth) - 1)) : value);
        if (!recipe.key.empty()) shown.samples.push_back(pixel == recipe.key ? 0 : opaque);
    }
    return shown;
}

// Indices of the palette, or grey below 8 bits, over their whole range.
std::vector<uint16_t> Packed(size_t count, int bitDepth, int colorType, unsigned seed) {
    const uint32_t values = colorType == PNG_COLOR_TYPE_PALETTE ? std::min(16u, 1u << bitDepth) : 1u << bitDepth;
    std::vector<uint16_t> samples;
    for (size_t i = 0; i < count; ++i) samples.push_back(uint16_t((i * 7 + seed * 3 + i / 3) % values));
    return samples;
}

TEST_F(PngJobTest, AveragesTheColoursPalettesPackedGreyAndColourKeysShow) {
    struct Case {
        const char* label;
        int colorType, bitDepth, twoBitDepth;
        std::vector<uint16_t> key;
        std::vector<uint8_t> paletteAlpha;
    };
    const Case cases[] = {
        {"1-bit palette, as ImageMagick writes flat art", PNG_COLOR_TYPE_PALETTE, 1, 1, {}, {}},
        {"8-bit palette with transparency, as PNG8 and ffmpeg's pal8 write it", PNG_COLOR_TYPE_PALETTE, 8, 8, {},
         {0, 128, 255, 7}},
        {"4-bit palette against an 8-bit one", PNG_COLOR_TYPE_PALETTE, 4, 8, {}, {}},
        {"1-bit grey", PNG_COLOR_TYPE_GRAY, 1, 1, {}, {}},
        {"2-bit grey against 4-bit", PNG_COLOR_TYPE_GRAY, 2, 4, {}, {}},
        {"RGB with a colour key", PNG_COLOR_TYPE_RGB, 8, 8, {10, 10, 10}, {}},
        {"16-bit grey with a colour key", PNG_COLOR_TYPE_GRAY, 16, 16, {1000}, {}},
    };
    int32_t frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PngRecipe one;
        one.width = 5;
        one.height = 3;
        one.colorType = c.colorType;
        one.bitDepth = c.bitDepth;
        one.key = c.key;
        one.paletteAlpha = c.paletteAlpha;
        one.text = "flat art " + std::to_string(frame);
        PngRecipe two = one;
        two.bitDepth = c.twoBitDepth;
        two.interlaced = frame % 2 == 1;
        const size_t count = size_t(one.width * one.height * ChannelsOf(c.colorType));
        const bool packed = c.colorType == PNG_COLOR_TYPE_PALETTE || c.bitDepth < 8;
        one.samples = packed ? Packed(count, one.bitDepth, c.colorType, 1) : Samples(count, one.bitDepth, 1);
        two.samples = packed ? Packed(count, two.bitDepth, c.colorType, 2) : Samples(count, two.bitDepth, 2);
        if (!c.key.empty()) {
            // The key in both, and a mean on the key from pixels that are not: clear, then opaque.
            const size_t channels = c.key.size();
            for (size_t k = 0; k < channels; ++k) {
                one.samples[k] = two.samples[k] = c.key[k];
                one.samples[channels + k] = 0;
                two.samples[channels + k] = uint16_t(2 * c.key[k]);
            }
        }
        Put("a", frame, WritePng(one));
        Put("b", frame, WritePng(two));

        EXPECT_EQ(Run(FrameNumberText(frame), FrameNumberText(frame)).message, kNormalEnd);
        const std::vector<uint8_t> written = ReadFileBytes(PathOf("out", frame));
        PngRecipe out;
        ASSERT_TRUE(ReadPng(written, out));
        const PngRecipe shownOne = Shown(one), shownTwo = Shown(two);
        EXPECT_EQ(out.colorType, shownOne.colorType);
        EXPECT_EQ(out.bitDepth, shownOne.bitDepth);
        std::vector<uint16_t> mean;
        for (size_t i = 0; i < shownOne.samples.size(); ++i)
            mean.push_back(uint16_t((uint32_t(shownOne.samples[i]) + shownTwo.samples[i]) >> 1));
        EXPECT_EQ(out.samples, mean);
        // The key or the palette's alpha would tell of the samples stored, not of these.
        std::vector<std::string> kept, original;
        for (const PngChunk& chunk : AncillaryChunks(written)) kept.push_back(chunk.type);
        for (const PngChunk& chunk : AncillaryChunks(ReadFileBytes(PathOf("a", frame))))
            if (chunk.type != "tRNS" && chunk.type != "PLTE") original.push_back(chunk.type);
        EXPECT_EQ(kept, original);
        ++frame;
    }
}

PngRecipe Rgb(int bitDepth, int32_t width = 3, int32_t height = 2) {
    PngRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitDepth = bitDepth;
    recipe.samples = Samples(size_t(width * height * 3), bitDepth, 7);
    return recipe;
}

// Screenshots and flat art repeat a pattern along the row: the output must
// pack them as a PNG written with libpng's defaults does (a filter that
// looks only to the left, with run-length matches, made them 1.7 times as
// large), not only the noise of rendered frames.
TEST_F(PngJobTest, FlatArtIsWrittenNoLargerThanLibpngsDefaults) {
    PngRecipe one = Rgb(8, 240, 60), two = Rgb(8, 240, 60), mean = Rgb(8, 240, 60);
    for (size_t i = 0; i < one.samples.size(); ++i) {
        const size_t x = i / 3 % 240, y = i / 3 / 240, channel = i % 3;
        // Glyph-like columns three pixels apart over bands of flat colour.
        one.samples[i] = uint16_t(x % 3 == 0 ? 20 : 200 - 40 * (y / 15) + 10 * channel);
        two.samples[i] = uint16_t(x % 3 == 1 ? 30 : 180 - 30 * (y / 20) + 15 * channel);
        mean.samples[i] = uint16_t((one.samples[i] + two.samples[i]) >> 1);
    }
    Put("a", 0, WritePng(one));
    Put("b", 0, WritePng(two));
    EXPECT_EQ(Run("00000000", "00000000").message, kNormalEnd);
    const std::vector<uint8_t> written = ReadFileBytes(PathOf("out", 0));
    PngRecipe read;
    ASSERT_TRUE(ReadPng(written, read));
    EXPECT_EQ(read.samples, mean.samples);
    EXPECT_LE(written.size(), WritePng(mean).size());
}

// Each refusal names its step and leaves the destination's frame as it was.
TEST_F(PngJobTest, RefusesWhatItCannotAverageWithTheStepsMessage) {
    PngRecipe keyed = Rgb(8);
    keyed.key = {1, 2, 3};
    PngRecipe rgba = Rgb(8);
    rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.samples = Samples(3 * 2 * 4, 8, 3);
    const std::vector<uint8_t> good = WritePng(Rgb(8));
    std::vector<uint8_t> cutInData = good;
    cutInData.resize(good.size() - 20);
    std::vector<uint8_t> cutBeforeEnd = good;
    cutBeforeEnd.resize(good.size() - 6);
    std::vector<uint8_t> badCrc = good;
    badCrc[good.size() - 16] ^= 0x40;  // inside the image data's CRC
    struct Case {
        const char* label;
        std::vector<uint8_t> one, two;
        std::string message;
    };
    const Case cases[] = {
        {"a colour key in source 2 alone", good, WritePng(keyed), "エラー\n画像の色形式が違います"},
        {"16 bits against 8", good, WritePng(Rgb(16)), "エラー\n画像の色形式が違います"},
        {"alpha against none", good, WritePng(rgba), "エラー\n画像の色形式が違います"},
        {"narrower", good, WritePng(Rgb(8, 2, 2)), "エラー\n画像の幅が違います"},
        {"lower", good, WritePng(Rgb(8, 3, 1)), "エラー\n画像の高さが違います"},
        {"source 2 cut in its image data", good, cutInData, "エラー\n元２のファイルが開けません"},
        {"source 2 cut before its end", good, cutBeforeEnd, "エラー\n元２のファイルが開けません"},
        {"source 1 cut", cutInData, good, "エラー\n元１のファイルが開けません"},
        {"a damaged CRC", good, badCrc, "エラー\n元２のファイルが開けません"},
        {"not a PNG at all", good, {'B', 'M', 0, 0}, "エラー\n元２のファイルが開けません"},
    };
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Frame 0 is fine; frame 1 must end the run with its message.
        Put("a", 0, good);
        Put("b", 0, good);
        WriteFileBytes(PathOf("a", 1), c.one);
        WriteFileBytes(PathOf("b", 1), c.two);
        WriteFileBytes(PathOf("out", 1), before);
        const FakeWindow window = Run("00000000", "00000001");
        EXPECT_EQ(window.message, c.message);
        EXPECT_EQ(window.Field(TJobField::Edit3), "1");
        EXPECT_EQ(ReadFileBytes(PathOf("out", 1)), before);
        EXPECT_EQ(Outputs(dir / "out"), (std::set<std::string>{"00000000.png", "00000001.png"}));
    }
}

// In place (the destination is source folder 1), PNG frames are kept in the
// ledger as BMP frames are: a record of the version before is taken in, the
// frames it claims gone on after; then the ledger knows the PNG bytes the run
// wrote, and a run over them asks first, naming the PNG frames, and No
// leaves them as they are.
TEST_F(PngJobTest, InPlaceRunOverAveragedFramesAsksFirst) {
    PngRecipe one = Rgb(16), two = Rgb(16);
    two.samples = Samples(two.samples.size(), 16, 9);
    for (int32_t n = 0; n <= 5; ++n) {
        Put("a", n, WritePng(one));
        Put("b", n, WritePng(two));
    }
    RunRecord record;
    record.source1 = dir / "a" + kSep;
    record.source2 = dir / "b" + kSep;
    record.first = 0;
    record.last = 5;
    record.next = 3;  // frames 0 to 2 hold averages
    const std::string text = FormatRunRecord(record);
    WriteFileBytes(dir / ("a" + kSep + RunRecordName(5)), std::vector<uint8_t>(text.begin(), text.end()));

    // The frames the record claims begin the range: the run goes on after them.
    FakeWindow resumed(dir / "a", dir / "b", dir / "a", "00000000", "00000005");
    resumed.Run();
    EXPECT_EQ(resumed.message, kNormalEnd);
    EXPECT_TRUE(resumed.confirmations.empty());
    EXPECT_EQ(ReadFileBytes(PathOf("a", 2)), WritePng(one)) << "claimed by the record";
    std::vector<uint16_t> mean;
    for (size_t i = 0; i < one.samples.size(); ++i)
        mean.push_back(uint16_t((uint32_t(one.samples[i]) + two.samples[i]) >> 1));
    for (int32_t n = 3; n <= 5; ++n) {
        PngRecipe read;
        ASSERT_TRUE(ReadPng(ReadFileBytes(PathOf("a", n)), read)) << n;
        EXPECT_EQ(read.samples, mean) << n;
    }

    // Now the ledger knows every frame by its PNG bytes: a run over them asks first.
    std::vector<std::vector<uint8_t>> before;
    for (int32_t n = 0; n <= 5; ++n) before.push_back(ReadFileBytes(PathOf("a", n)));
    FakeWindow refused(dir / "a", dir / "b", dir / "a", "00000000", "00000005");
    refused.Run();
    ASSERT_EQ(refused.confirmations.size(), 1u);
    EXPECT_NE(refused.confirmations[0].find("00000000.png～00000005.png"), std::string::npos)
        << refused.confirmations[0];
    EXPECT_EQ(refused.message, "エラー\n00000000.png～00000005.png\nは平均化済みです");
    for (int32_t n = 0; n <= 5; ++n) EXPECT_EQ(ReadFileBytes(PathOf("a", n)), before[size_t(n)]) << n;
}

// A window that names the format, as zeft-cli --format does.
class FormatWindow : public FakeWindow {
public:
    using FakeWindow::FakeWindow;
    bool AskedFormat(FrameFormat& format) override {
        if (asked) format = *asked;
        return asked != nullptr;
    }
    const FrameFormat* asked = nullptr;
};

// The run's first frame in source folder 1 as PNG and as TIFF, no BMP: the
// job cannot choose and says so, creating nothing; the format asked for runs.
TEST_F(PngJobTest, SeveralFormatsOfTheFirstFrameNeedAChoice) {
    Put("a", 0, WritePng(Rgb(8)));
    Put("b", 0, WritePng(Rgb(8)));
    WriteFileBytes(dir / ("a" + kSep + "00000000.tif"), {1, 2, 3});
    FormatWindow unsure(dir / "a", dir / "b", dir / "out", "00000000", "00000000");
    unsure.Run();
    EXPECT_EQ(unsure.endedWith, "Retry");
    EXPECT_EQ(unsure.message, "エラー\n元１に複数の形式のファイルがあります");
    EXPECT_TRUE(Outputs(dir / "out").empty());

    const FrameFormat png = FrameFormat::Png;
    FormatWindow chosen(dir / "a", dir / "b", dir / "out", "00000000", "00000000");
    chosen.asked = &png;
    chosen.Run();
    EXPECT_EQ(chosen.message, kNormalEnd);
    EXPECT_EQ(Outputs(dir / "out"), (std::set<std::string>{"00000000.png"}));
}

TEST(FrameFormatChoice, TakesBmpFirstThenTheOneFormatSource1Has) {
    TempDir dir;
    struct Case {
        const char* label;
        std::vector<std::string> files;
        bool asked;
        FrameFormat askedFormat;
        FrameSearch search;
        FrameFormat format;
        int32_t first, last;
    };
    const Case cases[] = {
        {"PNG frames alone", {"00000004.png", "00000009.png", "00000001.bmp.png"}, false, FrameFormat::Bmp,
         FrameSearch::Found, FrameFormat::Png, 4, 9},
        {"BMP beside PNG: BMP", {"00000004.png", "00000007.bmp", "00000008.bmp"}, false, FrameFormat::Bmp,
         FrameSearch::Found, FrameFormat::Bmp, 7, 8},
        {"PNG asked beside BMP", {"00000004.png", "00000007.bmp"}, true, FrameFormat::Png, FrameSearch::Found,
         FrameFormat::Png, 4, 4},
        {"PNG asked, none there", {"00000007.bmp"}, true, FrameFormat::Png, FrameSearch::NoFrames,
         FrameFormat::Png, 0, -1},
        {"no frames: BMP", {"notes.png"}, false, FrameFormat::Png, FrameSearch::NoFrames, FrameFormat::Bmp, 0, -1},
        {"PNG beside TIFF: no choice", {"00000001.png", "00000002.tif"}, false, FrameFormat::Png,
         FrameSearch::SeveralFormats, FrameFormat::Bmp, 0, -1},
        {"TIFF asked beside PNG", {"00000001.png", "00000002.tif", "00000003.tif"}, true, FrameFormat::Tif,
         FrameSearch::Found, FrameFormat::Tif, 2, 3},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = dir / ("frames" + std::to_string(index++));
        fs::create_directory(folder);
        for (const std::string& file : c.files) WriteFileBytes(folder + kSep + file, {});
        FrameRange range;
        FrameFormat format = c.askedFormat;
        EXPECT_EQ(FindFrameRange(folder, range, format, c.asked), c.search);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.last, c.last);
    }
}

// Inputs that once broke a reader fail cleanly now, or decode whole.
TEST(FuzzRegressions, FailCleanlyOrDecodeWhole) {
    int replayed = 0;
    for (const char* folder : {ZEFT_PNG_REGRESSIONS_DIR, ZEFT_EXR_REGRESSIONS_DIR}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".png" && extension != ".exr") continue;
            SCOPED_TRACE(entry.path().filename().string());
            const std::vector<uint8_t> file = ReadFileBytes(entry.path().string());
            try {
                if (extension == ".png") {
                    png::Image image;
                    png::Decode(file.data(), file.size(), uint64_t(4) << 20, image);
                    EXPECT_EQ(image.pixels.size(), image.layout.RowBytes() * size_t(image.layout.height));
                } else {
                    exrframe::Image image;
                    exrframe::Decode(file.data(), file.size(), uint64_t(4) << 20, image);
                    EXPECT_EQ(image.pixels.size(), image.layout.Bytes());
                }
            } catch (const png::Error&) {
            }
            ++replayed;
        }
    }
    EXPECT_GE(replayed, 3);
}

}  // namespace
