// The weighted mean of many sources in every format and sample type,
// against the exact mean computed here: integers by exact integer
// arithmetic, halves and floats in long double and rounded once to the
// nearest of their type, ties to even, by looking at the neighbours.
#include <gtest/gtest.h>

#include <Imath/half.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/FrameAverage.h"
#include "core/WeightedMean.h"
#include "formats/CodedFrame.h"
#include "support/BmpBuilder.h"
#include "support/ExrFiles.h"
#include "support/PngFiles.h"
#include "support/TempDir.h"
#include "support/TiffFiles.h"

namespace {

enum class Kind { Uint, Half, Float };

struct Weighing {
    const char* label;
    std::vector<uint32_t> weights;
};

// Source counts and weights: the plain pair, a pair weighted 1:2 (renders of
// 100 and 200 samples), three to sixteen sources, weights with a common
// divisor, sums that need 64 bits for 16-bit samples, the largest sum.
const std::vector<Weighing>& Weighings() {
    static const std::vector<Weighing> weighings = {
        {"two, equal", {1, 1}},
        {"two, 100 and 200 samples", {100, 200}},
        {"three", {1, 1, 1}},
        {"three, a common divisor", {6, 6, 6}},
        {"four, 1 2 3 4", {1, 2, 3, 4}},
        {"sixteen equal", std::vector<uint32_t>(16, 1)},
        {"sixteen, 1 to 16", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"two, sums beyond 32 bits", {70000, 3}},
        {"two, the largest sum of weights", {4294967294u, 1}},
    };
    return weighings;
}

uint64_t Total(const std::vector<uint32_t>& weights) {
    uint64_t total = 0;
    for (uint32_t weight : weights) total += weight;
    return total;
}

// The sum in two 64-bit halves (sixteen products of 32 bits each pass 2^64),
// divided bit by bit: no wider type on every compiler the tests build with.
double IntegerMean(const std::vector<double>& samples, const std::vector<uint32_t>& weights) {
    uint64_t high = 0, low = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint64_t product = uint64_t(weights[i]) * uint64_t(samples[i]);
        low += product;
        if (low < product) ++high;
    }
    const uint64_t total = Total(weights);
    uint64_t quotient = 0, remainder = 0;
    for (int bit = 127; bit >= 0; --bit) {
        remainder = remainder << 1 | ((bit >= 64 ? high >> (bit - 64) : low >> bit) & 1);
        quotient <<= 1;
        if (remainder >= total) {
            remainder -= total;
            quotient |= 1;
        }
    }
    return double(quotient);
}

// The float or half nearest to sum / total, ties to even, among the
// neighbours of a first guess; distances in long double.
double NearestOf(Kind kind, long double sum, uint64_t total) {
    const long double exact = sum / total;
    std::vector<double> candidates;
    if (kind == Kind::Float) {
        const float guess = float(exact);
        candidates = {std::nextafter(guess, -INFINITY), guess, std::nextafter(guess, INFINITY)};
    } else {
        const half guess(static_cast<float>(exact));
        for (int step : {-1, 0, 1}) {
            half other;
            other.setBits(uint16_t(guess.bits() + step));
            candidates.push_back(float(other));
        }
    }
    double best = candidates[1];
    for (double candidate : candidates) {
        if (!std::isfinite(candidate)) continue;
        const long double distance = std::fabs(candidate * (long double)total - sum);
        const long double bestDistance = std::fabs(best * (long double)total - sum);
        bool even;
        if (kind == Kind::Float) {
            float f = float(candidate);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            even = (bits & 1) == 0;
        } else {
            even = (half(float(candidate)).bits() & 1) == 0;
        }
        if (distance < bestDistance || (distance == bestDistance && even)) best = candidate;
    }
    return best;
}

double RealMean(Kind kind, const std::vector<double>& samples, const std::vector<uint32_t>& weights) {
    long double sum = -0.0L;  // a sum of negative zeros is one
    for (size_t i = 0; i < samples.size(); ++i) sum += (long double)weights[i] * samples[i];
    return NearestOf(kind, sum, Total(weights));
}

// Samples that reach both ends of the type and make odd sums; halves and
// floats exactly of their type, of every sign and size.
std::vector<double> Samples(Kind kind, double largest, size_t count, unsigned seed) {
    const double halves[] = {65504, -65504, 5.96e-8, 0.33325, -2.5, 1.0009766, 1024, 0.1, -0.0, 3};
    const double floats[] = {3.4e38, 1e-45, -1.5, 0.1, 16777215, -0.0, 1e30, 2.5, -7e-3, 1};
    std::vector<double> samples;
    uint32_t state = seed * 2654435761u + 7;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345;
        const unsigned pick = (state >> 8) % 10;
        if (kind == Kind::Uint) {
            const double value = pick == 0 ? largest : pick == 1 ? 0 : double(uint32_t(state >> 1) % uint64_t(largest + 1));
            samples.push_back(value);
        } else if (kind == Kind::Half) {
            samples.push_back(float(half(static_cast<float>(halves[pick] * (1 + (seed % 3) / 8.0)))));
        } else {
            samples.push_back(double(float(floats[pick] * (1 + (seed % 3) / 8.0))));
        }
    }
    return samples;
}

// Each source's samples, then the mean expected of sample i.
struct Sources {
    std::vector<std::vector<double>> samples;
    double Mean(Kind kind, size_t i, const std::vector<uint32_t>& weights) const {
        std::vector<double> column;
        for (const auto& source : samples) column.push_back(source[i]);
        return kind == Kind::Uint ? IntegerMean(column, weights) : RealMean(kind, column, weights);
    }
};

Sources MakeSources(Kind kind, double largest, size_t count, size_t sources, unsigned seed) {
    Sources made;
    for (size_t s = 0; s < sources; ++s) made.samples.push_back(Samples(kind, largest, count, seed + unsigned(s)));
    return made;
}

// Writes each source's file, averages them with CodedFrame, saves, and
// returns the output's bytes.
std::vector<uint8_t> AverageFiles(const TempDir& dir, FrameFormat format, const std::vector<std::vector<uint8_t>>& files,
                                  const std::vector<uint32_t>& weights) {
    std::vector<std::string> paths;
    for (size_t s = 0; s < files.size(); ++s) {
        paths.push_back(dir / ("source" + std::to_string(s + 1) + FrameFormatExtension(format)));
        WriteFileBytes(paths.back(), files[s]);
    }
    CodedReference reference;
    EXPECT_EQ(ReadCodedReference(format, paths[0], reference), CodedStep::Done);
    CodedFrame frame;
    EXPECT_EQ(frame.Average(paths, weights, reference, [] {}), CodedStep::Done);
    const std::string out = dir / (std::string("out") + FrameFormatExtension(format));
    platform::PendingFile file = frame.Save(out);
    file.Commit();
    return ReadFileBytes(out);
}

// A case of one layout: writes a source file from samples, reads an output's samples.
struct Layout {
    const char* label;
    FrameFormat format;
    Kind kind;
    double largest;  // integers: the largest sample
    size_t count;    // samples a frame
    std::function<std::vector<uint8_t>(const std::vector<double>&)> write;
    std::function<std::vector<double>(const std::vector<uint8_t>&)> read;
};

// Every sample of an OpenEXR file, channel by channel, its first part's then the others'.
std::vector<double> ExrSamples(const std::vector<uint8_t>& file) {
    ExrRecipe recipe;
    EXPECT_TRUE(ReadExr(file, recipe));
    std::vector<double> samples;
    for (const ExrChannel& channel : recipe.channels)
        samples.insert(samples.end(), channel.samples.begin(), channel.samples.end());
    for (const ExrRecipe& part : recipe.otherParts)
        for (const ExrChannel& channel : part.channels)
            samples.insert(samples.end(), channel.samples.begin(), channel.samples.end());
    return samples;
}

std::vector<Layout> Layouts() {
    std::vector<Layout> layouts;
    for (int depth : {8, 16}) {
        layouts.push_back({depth == 8 ? "PNG 8-bit RGB" : "PNG 16-bit RGBA", FrameFormat::Png, Kind::Uint,
                           depth == 8 ? 255.0 : 65535.0, size_t(depth == 8 ? 5 * 3 * 3 : 5 * 3 * 4),
                           [depth](const std::vector<double>& samples) {
                               PngRecipe recipe;
                               recipe.width = 5;
                               recipe.height = 3;
                               recipe.bitDepth = depth;
                               recipe.colorType = depth == 8 ? 2 : 6;
                               for (double sample : samples) recipe.samples.push_back(uint16_t(sample));
                               return WritePng(recipe);
                           },
                           [](const std::vector<uint8_t>& file) {
                               PngRecipe recipe;
                               EXPECT_TRUE(ReadPng(file, recipe));
                               return std::vector<double>(recipe.samples.begin(), recipe.samples.end());
                           }});
    }
    struct Tiff {
        const char* label;
        int bits, format;
        Kind kind;
        double largest;
        bool planes = false;
    };
    for (const Tiff& tiff : {Tiff{"TIFF 8-bit", 8, 1, Kind::Uint, 255}, Tiff{"TIFF 16-bit", 16, 1, Kind::Uint, 65535},
                             Tiff{"TIFF 16-bit, planes apart", 16, 1, Kind::Uint, 65535, true},
                             Tiff{"TIFF 32-bit", 32, 1, Kind::Uint, 4294967295.0},
                             Tiff{"TIFF half", 16, 3, Kind::Half, 0}, Tiff{"TIFF float", 32, 3, Kind::Float, 0}}) {
        layouts.push_back({tiff.label, FrameFormat::Tif, tiff.kind, tiff.largest, 5 * 3 * 3,
                           [tiff](const std::vector<double>& samples) {
                               TiffRecipe recipe;
                               recipe.width = 5;
                               recipe.height = 3;
                               recipe.bitsPerSample = tiff.bits;
                               recipe.sampleFormat = tiff.format;
                               recipe.compression = 8;  // Deflate
                               recipe.separatePlanes = tiff.planes;
                               recipe.samples = samples;
                               return WriteTiff(recipe);
                           },
                           [](const std::vector<uint8_t>& file) {
                               TiffRecipe recipe;
                               EXPECT_TRUE(ReadTiff(file, recipe));
                               return recipe.samples;
                           }});
    }
    struct Exr {
        const char* label;
        int type;
        Kind kind;
        double largest;
    };
    for (const Exr& exr : {Exr{"OpenEXR half", 1, Kind::Half, 0}, Exr{"OpenEXR float", 2, Kind::Float, 0},
                           Exr{"OpenEXR uint", 0, Kind::Uint, 4294967295.0}}) {
        // Two channels, so that the planes meet in the accumulator; 70 rows,
        // so that the later sources come in several bands.
        layouts.push_back({exr.label, FrameFormat::Exr, exr.kind, exr.largest, 2 * 4 * 70,
                           [exr](const std::vector<double>& samples) {
                               ExrRecipe recipe;
                               recipe.width = 4;
                               recipe.height = 70;
                               const size_t plane = samples.size() / 2;
                               recipe.channels.push_back({"A", exr.type, {samples.begin(), samples.begin() + plane}});
                               recipe.channels.push_back({"B", exr.type, {samples.begin() + plane, samples.end()}});
                               return WriteExr(recipe);
                           },
                           ExrSamples});
    }
    // A renderer's AOVs in a part of their own: the planes of both parts meet in the accumulator.
    layouts.push_back({"OpenEXR half, two parts", FrameFormat::Exr, Kind::Half, 0, 4 * 70 + 3 * 2,
                       [](const std::vector<double>& samples) {
                           ExrRecipe recipe;
                           recipe.width = 4;
                           recipe.height = 70;
                           recipe.name = "beauty";
                           recipe.channels.push_back({"Y", 1, {samples.begin(), samples.begin() + 4 * 70}});
                           ExrRecipe aov;
                           aov.width = 3;
                           aov.height = 2;
                           aov.name = "aov";
                           aov.channels.push_back({"N", 1, {samples.begin() + 4 * 70, samples.end()}});
                           recipe.otherParts.push_back(aov);
                           return WriteExr(recipe);
                       },
                       ExrSamples});
    return layouts;
}

// NaN compares unequal to itself; every other sample by value and sign.
bool SameSample(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

TEST(WeightedMeanTest, EveryFormatAndSampleTypeGetsTheExactMeanOfAnyWeighing) {
    unsigned seed = 1;
    for (const Layout& layout : Layouts()) {
        for (const Weighing& weighing : Weighings()) {
            SCOPED_TRACE(std::string(layout.label) + ", " + weighing.label);
            TempDir dir;
            const Sources sources = MakeSources(layout.kind, layout.largest, layout.count, weighing.weights.size(), seed);
            seed += 17;
            std::vector<std::vector<uint8_t>> files;
            for (const auto& samples : sources.samples) files.push_back(layout.write(samples));
            const std::vector<double> out = layout.read(AverageFiles(dir, layout.format, files, weighing.weights));
            ASSERT_EQ(out.size(), layout.count);
            size_t wrong = 0;
            for (size_t i = 0; i < out.size(); ++i) {
                const double expected = sources.Mean(layout.kind, i, weighing.weights);
                if (!SameSample(out[i], expected) && wrong++ < 3)
                    ADD_FAILURE() << "sample " << i << ": " << out[i] << ", the mean is " << expected;
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

// Three sources whose frames differ from source 1's: which source failed is told.
TEST(WeightedMeanTest, ALaterSourceThatDiffersOrCannotBeReadIsNamed) {
    TempDir dir;
    PngRecipe recipe;
    recipe.width = 2;
    recipe.height = 2;
    recipe.samples.assign(12, 9);
    PngRecipe wider = recipe;
    wider.width = 3;
    wider.samples.assign(18, 9);
    const std::string one = dir / "1.png", two = dir / "2.png", three = dir / "3.png";
    WriteFileBytes(one, WritePng(recipe));
    WriteFileBytes(two, WritePng(recipe));
    CodedReference reference;
    ASSERT_EQ(ReadCodedReference(FrameFormat::Png, one, reference), CodedStep::Done);
    CodedFrame frame;
    WriteFileBytes(three, WritePng(wider));
    EXPECT_EQ(frame.Average({one, two, three}, {1, 1, 1}, reference, [] {}), CodedStep::WidthDiffers);
    WriteFileBytes(three, {1, 2, 3});
    EXPECT_EQ(frame.Average({one, two, three}, {1, 1, 1}, reference, [] {}), CodedStep::Source2Unreadable);
    EXPECT_EQ(frame.FailedSource(), 2u);
    EXPECT_EQ(frame.Average({one, three, two}, {1, 2, 1}, reference, [] {}), CodedStep::Source2Unreadable);
    EXPECT_EQ(frame.FailedSource(), 1u);
}

// BMP frames: rows in either order in each source, widths with row padding.
TEST(WeightedMeanTest, BmpFramesGetTheFloorOfTheWeightedMean) {
    for (const Weighing& weighing : Weighings()) {
        for (int32_t width : {1, 5, 8}) {
            SCOPED_TRACE(std::string(weighing.label) + ", width " + std::to_string(width));
            const int32_t height = 3;
            const uint32_t stride = RowStride(width, 24);
            std::vector<std::vector<uint8_t>> files;
            std::vector<std::unique_ptr<BitmapStream>> streams;
            std::vector<BitmapStream*> sources;
            std::vector<std::vector<double>> pixels;  // top row first, 3 bytes a pixel
            for (size_t s = 0; s < weighing.weights.size(); ++s) {
                BmpLayout layout;
                layout.width = width;
                layout.height = s % 2 == 0 ? height : -height;
                const std::vector<double> samples = Samples(Kind::Uint, 255, size_t(stride) * height, unsigned(s * 31 + width));
                layout.pixels.assign(samples.begin(), samples.end());
                std::vector<double> topFirst;
                for (int32_t y = 0; y < height; ++y) {
                    const int32_t stored = s % 2 == 0 ? height - 1 - y : y;
                    for (int32_t x = 0; x < width * 3; ++x) topFirst.push_back(samples[size_t(stored) * stride + x]);
                }
                pixels.push_back(topFirst);
                files.push_back(BuildBmp(layout));
            }
            for (const auto& file : files) {
                streams.push_back(std::make_unique<BitmapStream>());
                streams.back()->OpenBytes(file.data(), file.size());
                sources.push_back(streams.back().get());
            }
            TBitmap result;
            result.LoadFromBytes(files[0].data(), files[0].size());
            WeightedMean mean;
            ASSERT_EQ(WeighFrameInto(result, sources, weighing.weights, mean), -1);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width * 3; ++x) {
                    std::vector<double> column;
                    for (const auto& source : pixels) column.push_back(source[size_t(y) * width * 3 + x]);
                    ASSERT_EQ(result.ScanLine(y)[x], IntegerMean(column, weighing.weights)) << "row " << y << " byte " << x;
                }
        }
    }
}

// Every half and the midpoint above it, and the doubles just beside that
// midpoint (which a float could not tell from it).
TEST(WeightedMeanTest, HalvesRoundToTheNearestTiesToEven) {
    for (uint32_t bits = 0; bits < 0x7BFF; ++bits) {
        half low, high;
        low.setBits(uint16_t(bits));
        high.setBits(uint16_t(bits + 1));
        const double a = float(low), b = float(high), middle = (a + b) / 2;
        ASSERT_EQ(HalfValue(uint16_t(bits)), a);
        ASSERT_EQ(HalfValue(uint16_t(bits | 0x8000)), -a);
        const uint16_t even = (bits & 1) == 0 ? uint16_t(bits) : uint16_t(bits + 1);
        const std::pair<double, uint16_t> cases[] = {{a, uint16_t(bits)},
                                                     {middle, even},
                                                     {std::nextafter(middle, 0.0), uint16_t(bits)},
                                                     {std::nextafter(middle, INFINITY), uint16_t(bits + 1)}};
        for (const auto& c : cases) {
            ASSERT_EQ(HalfNearest(c.first), c.second) << c.first;
            ASSERT_EQ(HalfNearest(-c.first), c.second | 0x8000) << -c.first;
        }
    }
    EXPECT_EQ(HalfNearest(65519.99), 0x7BFF);
    EXPECT_EQ(HalfNearest(65520), 0x7C00);  // the midpoint to the next step rounds to even: infinity
    EXPECT_EQ(HalfNearest(1e6), 0x7C00);
    EXPECT_EQ(HalfNearest(1e-30), 0);
    EXPECT_TRUE(std::isnan(HalfValue(HalfNearest(std::nan("")))));
}

}  // namespace
