// TIFF sequences through the job: each sample type, channel count, codec
// and byte order against the exact mean, source 1's tags written again,
// and refusals that leave nothing behind.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/FrameFormat.h"
#include "core/FrameRange.h"
#include "formats/TiffFrame.h"
#include "platform/FileSystem.h"
#include "support/BmpBuilder.h"
#include "support/ExrFiles.h"  // NearestHalf
#include "support/FakeWindow.h"
#include "support/TempDir.h"
#include "support/TiffFiles.h"

namespace fs = std::filesystem;

namespace {

// Describes TIFF images as TiffSpec values, writes them to folders a and b, runs the averaging job
// through a FakeWindow and reads the file in out back for comparison. Samples fills a spec
// according to its size and type, so those fields must be set first; Mean then gives the value
// expected for each pair of samples. Source 2 is often stored differently from source 1, in byte
// order, codec, strips or tiles, so that the output can be seen to follow source 1 while the
// pixels of both are still paired correctly. The last test leaves the job out and calls the
// encoder directly.
const std::string kSep(1, platform::kPathSeparator);

class TiffJobTest : public ::testing::Test {
protected:
    // Runs before each test on a fresh fixture, so a test starts with three empty folders, while
    // the cases inside one test share them.
    void SetUp() override {
        for (const char* folder : {"a", "b", "out"}) fs::create_directory(dir / folder);
    }
    // The format decides the file name's ending: Tif gives .tif and Tiff gives .tiff, which are
    // separate formats to the job.
    std::string PathOf(const std::string& folder, int32_t number, FrameFormat format = FrameFormat::Tif) {
        return dir / (folder + kSep + FrameFileName(number, format));
    }
    // No format is passed, so the job has to find it from the files in source folder 1. The range
    // includes both ends.
    FakeWindow Run(int32_t first, int32_t last) {
        FakeWindow window(dir / "a", dir / "b", dir / "out", FrameNumberText(first), FrameNumberText(last));
        window.Run();
        return window;
    }

    TempDir dir;
};

// Both ends of each type, odd sums, and for floats what a mean taken in
// float would get wrong: a sum beyond the largest float, and halves of the
// smallest subnormals (rounded to even).
// YCbCr's data units: each a block of luma samples, then Cb and Cr.
size_t SampleCount(const TiffRecipe& recipe) {
    if (recipe.subsamplingX == 0) return size_t(recipe.width) * size_t(recipe.height) * size_t(recipe.channels);
    const size_t units = size_t((recipe.width + recipe.subsamplingX - 1) / recipe.subsamplingX) *
                         size_t((recipe.height + recipe.subsamplingY - 1) / recipe.subsamplingY);
    return units * size_t(recipe.subsamplingX * recipe.subsamplingY + 2);
}

std::vector<double> Samples(const TiffRecipe& recipe, unsigned seed) {
    const size_t count = SampleCount(recipe);
    std::vector<double> samples;
    uint32_t state = seed * 2654435761u + 7;
    const double top = recipe.bitsPerSample == 32 ? 4294967295.0 : recipe.bitsPerSample == 16 ? 65535 : 255;
    const double floats[] = {FLT_MAX, 3 * FLT_TRUE_MIN, FLT_TRUE_MIN, -2.5, 0.1, 1e-30, -FLT_MAX, 1.0 / 3};
    const double halves[] = {65504, -65504, 5.96e-8, 0.33325, -2.5, 1.0009766, 1024, 0.1};
    for (size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345;
        if (recipe.sampleFormat == SAMPLEFORMAT_IEEEFP && recipe.bitsPerSample == 16)
            samples.push_back(NearestHalf(halves[(state >> 12) % 8] * (seed % 2 ? 1 : 0.75)));
        else if (recipe.bitsPerSample == 32 && recipe.sampleFormat == SAMPLEFORMAT_UINT)
            samples.push_back(i % 4 == 0 ? top - (seed & 1) : double(state));
        else if (recipe.sampleFormat == SAMPLEFORMAT_IEEEFP)
            samples.push_back(i < 8 ? (seed % 2 == 0 || i > 2 ? floats[i] : floats[i] / 3) : double((state >> 9) % 1000) / 7);
        else
            samples.push_back(i % 4 == 0 ? top - (seed & 1) : double((state >> 8) % uint32_t(top + 1)));
    }
    return samples;
}

double Mean(const TiffRecipe& recipe, double a, double b) {
    if (recipe.sampleFormat == SAMPLEFORMAT_IEEEFP && recipe.bitsPerSample == 16) return NearestHalf((a + b) / 2);
    if (recipe.sampleFormat == SAMPLEFORMAT_IEEEFP) return double(float((double(float(a)) + double(float(b))) / 2));
    return double((uint64_t(a) + uint64_t(b)) >> 1);
}

TEST_F(TiffJobTest, AveragesEveryTypeCodecAndByteOrderExactlyAndKeepsSource1sTags) {
    struct Case {
        const char* label;
        int bits, format, channels, photometric, compression, predictor;
        bool bigEndian;
        int32_t tileSize;
        std::vector<uint16_t> extra;
        bool separatePlanes = false;
        int orientation = 0;
        int subsamplingX = 0, subsamplingY = 0;  // YCbCr's chroma
        int32_t rowsPerStrip = 1;
    };
    const Case cases[] = {
        {"8-bit RGB, uncompressed", 8, SAMPLEFORMAT_UINT, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 1, false, 0, {}},
        {"8-bit grey, LZW with differences, big-endian", 8, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK,
         COMPRESSION_LZW, 2, true, 0, {}},
        {"16-bit RGBA, Deflate with differences", 16, SAMPLEFORMAT_UINT, 4, PHOTOMETRIC_RGB,
         COMPRESSION_ADOBE_DEFLATE, 2, false, 0, {EXTRASAMPLE_UNASSALPHA}},
        {"16-bit grey, PackBits, big-endian", 16, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS,
         1, true, 0, {}},
        {"8-bit CMYK, LZW", 8, SAMPLEFORMAT_UINT, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW, 1, false, 0, {}},
        {"float RGB, Deflate with float differences", 32, SAMPLEFORMAT_IEEEFP, 3, PHOTOMETRIC_RGB,
         COMPRESSION_ADOBE_DEFLATE, 3, false, 0, {}},
        {"float grey + alpha in tiles, big-endian", 32, SAMPLEFORMAT_IEEEFP, 2, PHOTOMETRIC_MINISBLACK,
         COMPRESSION_NONE, 1, true, 16, {EXTRASAMPLE_ASSOCALPHA}},
        {"half-float RGB, Deflate, as oiiotool -d half writes it", 16, SAMPLEFORMAT_IEEEFP, 3, PHOTOMETRIC_RGB,
         COMPRESSION_ADOBE_DEFLATE, 1, false, 0, {}},
        {"half-float grey in tiles, big-endian", 16, SAMPLEFORMAT_IEEEFP, 1, PHOTOMETRIC_MINISBLACK,
         COMPRESSION_NONE, 1, true, 16, {}},
        {"32-bit unsigned grey, LZW with differences", 32, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK,
         COMPRESSION_LZW, 2, false, 0, {}},
        {"8-bit RGBA with planes apart, as tiffcp -p separate writes it", 8, SAMPLEFORMAT_UINT, 4, PHOTOMETRIC_RGB,
         COMPRESSION_LZW, 1, false, 0, {EXTRASAMPLE_UNASSALPHA}, true},
        {"16-bit RGB with planes apart, big-endian, mirrored", 16, SAMPLEFORMAT_UINT, 3, PHOTOMETRIC_RGB,
         COMPRESSION_ADOBE_DEFLATE, 2, true, 0, {}, true, ORIENTATION_TOPRIGHT},
        {"YCbCr 4:2:0 in PackBits, as ffmpeg writes a video's frames", 8, SAMPLEFORMAT_UINT, 3, PHOTOMETRIC_YCBCR,
         COMPRESSION_PACKBITS, 1, false, 0, {}, false, 0, 2, 2, 2},
        {"YCbCr 4:2:2 in Deflate, one strip", 8, SAMPLEFORMAT_UINT, 3, PHOTOMETRIC_YCBCR, COMPRESSION_ADOBE_DEFLATE,
         1, true, 0, {}, false, 0, 2, 1, 70},
    };
    int32_t frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TiffRecipe one;
        one.width = c.tileSize != 0 ? 20 : 5;
        one.height = c.tileSize != 0 ? 18 : 3;
        one.bitsPerSample = c.bits;
        one.sampleFormat = c.format;
        one.channels = c.channels;
        one.photometric = c.photometric;
        one.compression = c.compression;
        one.predictor = c.predictor;
        one.bigEndian = c.bigEndian;
        one.tileSize = c.tileSize;
        one.extraSamples = c.extra;
        one.separatePlanes = c.separatePlanes;
        one.orientation = c.orientation;
        one.subsamplingX = c.subsamplingX;
        one.subsamplingY = c.subsamplingY;
        one.rowsPerStrip = c.rowsPerStrip;
        TiffRecipe two = one;
        two.tileSize = 0;
        two.bigEndian = !c.bigEndian;
        two.compression = COMPRESSION_LZW;
        two.predictor = 1;
        one.description = "render A, frame " + std::to_string(frame);
        one.xResolution = 300;
        two.description = "render B";
        one.samples = Samples(one, unsigned(2 * frame));
        two.samples = Samples(two, unsigned(2 * frame + 1));
        WriteFileBytes(PathOf("a", frame), WriteTiff(one));
        WriteFileBytes(PathOf("b", frame), WriteTiff(two));

        EXPECT_EQ(Run(frame, frame).message, "正常終了");
        TiffRecipe out;
        ASSERT_TRUE(ReadTiff(ReadFileBytes(PathOf("out", frame)), out));
        EXPECT_EQ(out.width, one.width);
        EXPECT_EQ(out.height, one.height);
        EXPECT_EQ(out.bitsPerSample, one.bitsPerSample);
        EXPECT_EQ(out.sampleFormat, one.sampleFormat);
        EXPECT_EQ(out.channels, one.channels);
        EXPECT_EQ(out.photometric, one.photometric);
        EXPECT_EQ(out.compression, one.compression);
        EXPECT_EQ(out.predictor, one.predictor);
        EXPECT_EQ(out.bigEndian, one.bigEndian);
        EXPECT_EQ(out.extraSamples, one.extraSamples);
        EXPECT_EQ(out.separatePlanes, one.separatePlanes);
        EXPECT_EQ(out.orientation, c.orientation != 0 ? c.orientation : ORIENTATION_TOPLEFT);
        EXPECT_EQ(out.subsamplingX, one.subsamplingX);
        EXPECT_EQ(out.subsamplingY, one.subsamplingY);
        EXPECT_EQ(out.description, one.description);
        EXPECT_EQ(out.xResolution, 300.0f);
        ASSERT_EQ(out.samples.size(), one.samples.size());
        for (size_t i = 0; i < out.samples.size(); ++i) {
            const double mean = Mean(one, one.samples[i], two.samples[i]);
            // Compared as the bits they are: 0 and -0 differ, a NaN would fail.
            EXPECT_TRUE(out.samples[i] == mean && std::signbit(out.samples[i]) == std::signbit(mean))
                << "sample " << i << ": " << out.samples[i] << " for " << mean;
        }
        ++frame;
    }
}

// Source 2 is averaged into source 1's samples piece by piece as it is
// decoded: pieces that end short at the image's edges must land where they belong.
TEST_F(TiffJobTest, AveragesSource2InAnyStripsOrTiles) {
    struct Case {
        const char* label;
        int32_t height, rowsPerStrip, tileSize;
        bool separatePlanes = false;
        int subsampling = 0;  // YCbCr 4:2:0 in source 1's strips of 2 rows
    };
    const Case cases[] = {
        {"strips of 5 rows, the last one short", 18, 5, 0},
        {"one strip of 70 rows, read row by row", 70, 70, 0},
        {"tiles, short ones at the right and the bottom", 18, 1, 16},
        {"planes apart, strips of 5 rows", 18, 5, 0, true},
        {"planes apart, one strip of 70 rows, read row by row", 70, 70, 0, true},
        {"YCbCr 4:2:0, strips of 4 rows, the last one short", 18, 4, 0, false, 2},
        {"YCbCr 4:2:0, one strip of 71 rows", 71, 71, 0, false, 2},
    };
    int32_t frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TiffRecipe one;
        one.width = 20;
        one.height = c.height;
        one.bitsPerSample = 16;
        one.compression = COMPRESSION_ADOBE_DEFLATE;
        one.predictor = 2;
        one.separatePlanes = c.separatePlanes;
        if (c.subsampling != 0) {
            one.bitsPerSample = 8;
            one.photometric = PHOTOMETRIC_YCBCR;
            one.subsamplingX = one.subsamplingY = c.subsampling;
            one.rowsPerStrip = 2;
        }
        TiffRecipe two = one;
        two.rowsPerStrip = c.rowsPerStrip;
        two.tileSize = c.tileSize;
        one.samples = Samples(one, unsigned(2 * frame));
        two.samples = Samples(two, unsigned(2 * frame + 1));
        WriteFileBytes(PathOf("a", frame), WriteTiff(one));
        WriteFileBytes(PathOf("b", frame), WriteTiff(two));

        EXPECT_EQ(Run(frame, frame).message, "正常終了");
        TiffRecipe out;
        ASSERT_TRUE(ReadTiff(ReadFileBytes(PathOf("out", frame)), out));
        ASSERT_EQ(out.samples.size(), one.samples.size());
        for (size_t i = 0; i < out.samples.size(); ++i)
            ASSERT_EQ(out.samples[i], Mean(one, one.samples[i], two.samples[i])) << "sample " << i;
        ++frame;
    }
}

TEST_F(TiffJobTest, NamesEndingInTiffStayThatWay) {
    TiffRecipe recipe;
    recipe.samples = Samples(recipe, 1);
    WriteFileBytes(PathOf("a", 4, FrameFormat::Tiff), WriteTiff(recipe));
    WriteFileBytes(PathOf("b", 4, FrameFormat::Tiff), WriteTiff(recipe));
    EXPECT_EQ(Run(4, 4).message, "正常終了");
    EXPECT_EQ(Outputs(dir / "out"), (std::set<std::string>{"00000004.tiff"}));
    TiffRecipe out;
    ASSERT_TRUE(ReadTiff(ReadFileBytes(PathOf("out", 4, FrameFormat::Tiff)), out));
    EXPECT_EQ(out.samples, recipe.samples);
}

TiffRecipe Rgb(int bits, int format = SAMPLEFORMAT_UINT, int32_t width = 3, int32_t height = 2) {
    TiffRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bitsPerSample = bits;
    recipe.sampleFormat = format;
    recipe.samples = Samples(recipe, 3);
    return recipe;
}

TEST_F(TiffJobTest, RefusesWhatItCannotAverageWithTheStepsMessage) {
    TiffRecipe palette = Rgb(8);
    palette.channels = 1;
    palette.photometric = PHOTOMETRIC_PALETTE;
    TiffRecipe planes = Rgb(8);
    planes.separatePlanes = true;
    TiffRecipe mirrored = Rgb(8);
    mirrored.orientation = ORIENTATION_TOPRIGHT;
    TiffRecipe premultiplied = Rgb(8);
    premultiplied.channels = 4;
    premultiplied.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
    premultiplied.samples = Samples(premultiplied, 4);
    TiffRecipe straight = premultiplied;
    straight.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    TiffRecipe ycbcr420 = Rgb(8, SAMPLEFORMAT_UINT, 4, 2);
    ycbcr420.photometric = PHOTOMETRIC_YCBCR;
    ycbcr420.subsamplingX = ycbcr420.subsamplingY = 2;
    ycbcr420.rowsPerStrip = 2;
    ycbcr420.samples = Samples(ycbcr420, 5);
    TiffRecipe ycbcr422 = ycbcr420;
    ycbcr422.subsamplingY = 1;
    ycbcr422.samples = Samples(ycbcr422, 5);
    const std::vector<uint8_t> good = WriteTiff(Rgb(8));
    const std::vector<uint8_t> half(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    const std::vector<uint8_t> shortByOne(good.begin(), good.end() - 1);
    struct Case {
        const char* label;
        std::vector<uint8_t> one, two;
        std::string message;
        std::vector<uint8_t> first = {};  // the run's first frame, where not good
    };
    const Case cases[] = {
        {"palette in source 1", WriteTiff(palette), good, "エラー\nファイル元１の色形式には対応していません"},
        {"planes apart against pixels interleaved", good, WriteTiff(planes), "エラー\n画像の色形式が違います"},
        {"source 2 stored mirrored", good, WriteTiff(mirrored), "エラー\n画像の向きが違います"},
        {"source 2 stored mirrored, source 1 too at frame 0", WriteTiff(mirrored), good, "エラー\n画像の向きが違います",
         WriteTiff(mirrored)},
        {"unassociated alpha against associated", WriteTiff(premultiplied), WriteTiff(straight),
         "エラー\n画像の色形式が違います", WriteTiff(premultiplied)},
        {"YCbCr 4:2:2 against 4:2:0", WriteTiff(ycbcr420), WriteTiff(ycbcr422), "エラー\n画像の色形式が違います",
         WriteTiff(ycbcr420)},
        {"32-bit integers against 8", good, WriteTiff(Rgb(32)), "エラー\n画像の色形式が違います"},
        {"16 bits against 8", good, WriteTiff(Rgb(16)), "エラー\n画像の色形式が違います"},
        {"integer against float", good, WriteTiff(Rgb(32, SAMPLEFORMAT_IEEEFP)), "エラー\n画像の色形式が違います"},
        {"narrower", good, WriteTiff(Rgb(8, SAMPLEFORMAT_UINT, 2, 2)), "エラー\n画像の幅が違います"},
        {"source 2 cut in half", good, half, "エラー\n元２のファイルが開けません"},
        {"source 2 a byte short", good, shortByOne, "エラー\n元２のファイルが開けません"},
        {"source 1 cut in half", half, good, "エラー\n元１のファイルが開けません"},
    };
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFileBytes(PathOf("a", 0), c.first.empty() ? good : c.first);
        WriteFileBytes(PathOf("b", 0), c.first.empty() ? good : c.first);
        WriteFileBytes(PathOf("a", 1), c.one);
        WriteFileBytes(PathOf("b", 1), c.two);
        WriteFileBytes(PathOf("out", 1), before);
        const FakeWindow window = Run(0, 1);
        EXPECT_EQ(window.message, c.message);
        EXPECT_EQ(ReadFileBytes(PathOf("out", 1)), before);
        EXPECT_EQ(Outputs(dir / "out"), (std::set<std::string>{"00000000.tif", "00000001.tif"}));
    }
}

// Floats written with the floating-point predictor read back as they were
// in either byte order (libtiff 4.5 would swap them in a big-endian file).
TEST(TiffFrame, FloatsWithTheFloatingPointPredictorReadBackInEitherByteOrder) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian source" : "little-endian source");
        tiffframe::Image image;
        image.layout.width = 4;
        image.layout.height = 2;
        image.layout.bitsPerSample = 32;
        image.layout.sampleFormat = SAMPLEFORMAT_IEEEFP;
        image.layout.channels = 1;
        image.layout.photometric = PHOTOMETRIC_MINISBLACK;
        image.tags.bigEndian = bigEndian;
        image.tags.compression = COMPRESSION_ADOBE_DEFLATE;
        image.tags.predictor = PREDICTOR_FLOATINGPOINT;
        const float samples[8] = {0, 37, -74.5f, 1e-40f, 3e38f, 0.1f, -0.0f, 12345.678f};
        image.pixels.resize(sizeof samples);
        std::memcpy(image.pixels.data(), samples, sizeof samples);
        std::vector<uint8_t> file;
        tiffframe::Encode(image.layout, std::vector<uint8_t>(image.pixels).data(), image, file);
        TiffRecipe read;
        ASSERT_TRUE(ReadTiff(file, read));
        EXPECT_EQ(read.predictor, PREDICTOR_FLOATINGPOINT);
        ASSERT_EQ(read.samples.size(), 8u);
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(read.samples[i], double(samples[i])) << i;
    }
}

}  // namespace
