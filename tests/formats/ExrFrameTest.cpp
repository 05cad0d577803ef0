// OpenEXR sequences through the job: half, float and integer channels of
// any names, each lossless compression, against the exact mean; source 1's
// header (compression, data window, attributes) written again; refusals.
#include <gtest/gtest.h>

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/FrameFormat.h"
#include "core/FrameRange.h"
#include "formats/ExrFrame.h"
#include "platform/FileSystem.h"
#include "support/BmpBuilder.h"
#include "support/ExrFiles.h"
#include "support/FakeWindow.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Writes pairs of EXR files into a temporary folder, lets a FakeWindow run the averaging job over
// them and compares the result with a mean worked out here. An ExrSpec describes each source;
// WriteExr turns it into the bytes stored in folders a and b, and ReadExr turns the file in out
// back into a spec. Samples picks the values and Mean says what each pair must give, without
// calling the job. Values travel as double, which holds each half, float and 32-bit integer
// exactly. Both sources must be on disk before Run starts.
const std::string kSep(1, platform::kPathSeparator);
// OpenEXR's own numbers for its pixel types. They go into the specs as plain ints and are compared
// with the types read back, so they must not be renumbered.
enum { kUint = 0, kHalf = 1, kFloat = 2 };

class ExrJobTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so these folders start empty; files carry over
    // only between the cases of one test.
    void SetUp() override {
        for (const char* folder : {"a", "b", "out"}) fs::create_directory(dir / folder);
    }
    std::string PathOf(const std::string& folder, int32_t number) {
        return dir / (folder + kSep + FrameFileName(number, FrameFormat::Exr));
    }
    // Both ends are included: Run(0, 1) covers two frames. The window is returned after the run so
    // that the caller can read its message.
    FakeWindow Run(int32_t first, int32_t last) {
        FakeWindow window(dir / "a", dir / "b", dir / "out", FrameNumberText(first), FrameNumberText(last));
        window.Run();
        return window;
    }

    TempDir dir;
};

double Mean(int type, double a, double b) {
    // Integers round down, and the sum needs 33 bits: 4294967295 + 4294967294 = 8589934589, halved
    // to 4294967294.
    if (type == kUint) return double((uint64_t(a) + uint64_t(b)) >> 1);
    // In double, 3.4e38 + 2.55e38 stays finite although it is beyond the largest float; the halved
    // value is then rounded to float once.
    if (type == kFloat) return double(float((a + b) / 2));
    // The sum may be beyond the largest half while the mean is not: 65504 and 49120 add up to
    // 114624 and give 57312.
    return NearestHalf((a + b) / 2);
}

// Samples that reach the ends of each type and odd sums; halves as halves.
std::vector<double> Samples(int type, size_t count, unsigned seed) {
    const double halves[] = {65504, -65504, 5.96e-8, 0.33325, -2.5, 1.0009766, 1024, 0.1};
    const double floats[] = {3.4e38, 1e-45, -1.5, 0.1, 16777215, -0.0, 1e30, 2.5};
    std::vector<double> samples;
    uint32_t state = seed * 2654435761u + 3;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345;
        // The low bits of this generator repeat after a few steps, so the pick is taken from
        // higher ones.
        const unsigned pick = (state >> 12) % 8;
        if (type == kUint) samples.push_back(i % 3 == 0 ? 4294967295.0 - seed % 2 : double(state));
        // Rounded to half here so that Mean starts from a value the file can hold: with an even
        // seed 65504 becomes 49128, which is stored as 49120.
        if (type == kHalf) samples.push_back(float(half(static_cast<float>(halves[pick] * (seed % 2 ? 1 : 0.75)))));
        if (type == kFloat) samples.push_back(double(float(floats[pick] * (seed % 2 ? 1 : 0.75))));
    }
    return samples;
}

TEST_F(ExrJobTest, AveragesEveryChannelExactlyAndKeepsSource1sHeader) {
    struct Case {
        const char* label;
        int compression;
        std::vector<std::pair<std::string, int>> channels;
        int32_t left, top;
        bool tiled;
        int32_t height = 3;  // above 64 rows, source 2 is averaged in several bands
        bool twoTiled = false;
        int lineOrder = 0;
    };
    const Case cases[] = {
        {"RGBA half, ZIP, tiled", 3, {{"R", kHalf}, {"G", kHalf}, {"B", kHalf}, {"A", kHalf}}, 0, 0, true},
        {"RGB half, depth float, an id, PIZ, a window off the origin", 4,
         {{"R", kHalf}, {"G", kHalf}, {"B", kHalf}, {"Z", kFloat}, {"id", kUint}}, 2, 5, false},
        {"a renderer's passes in float, ZIPS", 2,
         {{"diffuse.R", kFloat}, {"diffuse.G", kFloat}, {"specular.R", kFloat}}, 0, 0, false},
        {"luminance, uncompressed", 0, {{"Y", kHalf}}, 0, 0, false},
        {"luminance, RLE", 1, {{"Y", kHalf}, {"A", kHalf}}, -3, -1, false},
        {"RGBA half, PIZ, 70 rows, a window off the origin", 4,
         {{"R", kHalf}, {"G", kHalf}, {"B", kHalf}, {"A", kHalf}}, 1, -2, false, 70},
        {"half and float, ZIP, 70 rows, both tiled", 3, {{"Y", kHalf}, {"Z", kFloat}}, 0, 3, true, 70, true},
        {"RGBA half, tiled in random order", 3, {{"R", kHalf}, {"G", kHalf}, {"B", kHalf}, {"A", kHalf}}, 0, 0, true,
         3, true, 2},
    };
    int32_t frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ExrRecipe one;
        one.width = 5;
        one.height = c.height;
        one.left = c.left;
        one.top = c.top;
        one.compression = c.compression;
        one.tiled = c.tiled;
        one.lineOrder = c.lineOrder;
        ExrRecipe two = one;
        two.compression = 3;
        two.tiled = c.twoTiled;
        unsigned seed = unsigned(10 * frame);
        for (const auto& channel : c.channels) {
            const size_t count = size_t(one.width) * size_t(one.height);
            one.channels.push_back({channel.first, channel.second, Samples(channel.second, count, seed++)});
            two.channels.push_back({channel.first, channel.second, Samples(channel.second, count, seed++)});
        }
        one.owner = "render A " + std::to_string(frame);
        one.cameraScale = 1.5f + float(frame);
        two.owner = "render B";
        WriteFileBytes(PathOf("a", frame), WriteExr(one));
        WriteFileBytes(PathOf("b", frame), WriteExr(two));

        EXPECT_EQ(Run(frame, frame).message, "正常終了");
        ExrRecipe out;
        ASSERT_TRUE(ReadExr(ReadFileBytes(PathOf("out", frame)), out));
        EXPECT_EQ(out.width, one.width);
        EXPECT_EQ(out.height, one.height);
        EXPECT_EQ(out.left, one.left);
        EXPECT_EQ(out.top, one.top);
        EXPECT_EQ(out.compression, one.compression);
        EXPECT_EQ(out.owner, one.owner);
        EXPECT_EQ(out.cameraScale, one.cameraScale);
        ASSERT_EQ(out.channels.size(), one.channels.size());
        for (size_t ch = 0; ch < out.channels.size(); ++ch) {
            // The library lists channels by name.
            const ExrChannel* a = nullptr;
            const ExrChannel* b = nullptr;
            for (size_t k = 0; k < one.channels.size(); ++k)
                if (one.channels[k].name == out.channels[ch].name) {
                    a = &one.channels[k];
                    b = &two.channels[k];
                }
            ASSERT_NE(a, nullptr) << out.channels[ch].name;
            EXPECT_EQ(out.channels[ch].type, a->type);
            ASSERT_EQ(out.channels[ch].samples.size(), a->samples.size());
            for (size_t i = 0; i < a->samples.size(); ++i) {
                const double mean = Mean(a->type, a->samples[i], b->samples[i]);
                EXPECT_TRUE(out.channels[ch].samples[i] == mean &&
                            std::signbit(out.channels[ch].samples[i]) == std::signbit(mean))
                    << out.channels[ch].name << " sample " << i << ": " << out.channels[ch].samples[i] << " for "
                    << mean << " (" << a->samples[i] << ", " << b->samples[i] << ")";
            }
        }
        ++frame;
    }
}

ExrRecipe Rgba(std::vector<std::pair<std::string, int>> channels = {{"R", kHalf}, {"G", kHalf}, {"B", kHalf},
                                                                  {"A", kHalf}},
             int32_t width = 3) {
    ExrRecipe recipe;
    recipe.width = width;
    for (const auto& channel : channels)
        recipe.channels.push_back({channel.first, channel.second, Samples(channel.second, size_t(width * 2), 5)});
    return recipe;
}

// Where the table of chunks of a file of one part and one chunk lies: the
// entry that names the bytes right after it.
size_t ChunkTableOf(const std::vector<uint8_t>& file) {
    for (size_t at = 8; at + 8 <= file.size(); ++at) {
        uint64_t entry = 0;
        for (int i = 7; i >= 0; --i) entry = entry << 8 | file[at + size_t(i)];
        if (entry == at + 8) return at;
    }
    ADD_FAILURE() << "no table of one chunk";
    return 0;
}

// As a writer stopped before it closed the file leaves it: the table unwritten.
std::vector<uint8_t> WithoutChunkTable(std::vector<uint8_t> file) {
    std::fill_n(file.begin() + std::ptrdiff_t(ChunkTableOf(file)), 8, uint8_t(0));
    return file;
}

// The one chunk's size changed to size (its bytes as they were).
std::vector<uint8_t> WithChunkSize(std::vector<uint8_t> file, int32_t size) {
    const size_t at = ChunkTableOf(file) + 8 + 4;  // past the table and the chunk's row
    for (int i = 0; i < 4; ++i) file[at + size_t(i)] = uint8_t(uint32_t(size) >> (8 * i));
    return file;
}

int32_t ChunkSizeOf(const std::vector<uint8_t>& file) {
    const size_t at = ChunkTableOf(file) + 8 + 4;
    return int32_t(uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
                   uint32_t(file[at + 3]) << 24);
}

// A render's AOVs in parts of their own, as exrmultipart writes them: the
// beauty, a depth part of its own window, an id part in tiles; in the
// other order where reordered.
ExrRecipe Aovs(bool reordered = false, unsigned seed = 5) {
    ExrRecipe beauty = Rgba();
    beauty.name = "beauty";
    for (ExrChannel& channel : beauty.channels) channel.samples = Samples(channel.type, channel.samples.size(), seed++);
    ExrRecipe depth;
    depth.name = "depth";
    depth.left = 1;
    depth.top = 1;
    depth.width = 2;
    depth.height = 1;
    depth.compression = 2;  // ZIPS
    depth.channels = {{"Z", kFloat, Samples(kFloat, 2, seed++)}};
    ExrRecipe id;
    id.name = "id";
    id.tiled = true;
    id.channels = {{"id", kUint, Samples(kUint, 6, seed++)}};
    if (!reordered) {
        beauty.otherParts = {depth, id};
        return beauty;
    }
    id.otherParts = {depth, beauty};
    return id;
}

ExrRecipe Renamed(ExrRecipe recipe) {
    recipe.otherParts.back().name = "beauty2";
    return recipe;
}

TEST_F(ExrJobTest, AveragesEveryPartMatchedByNameAndKeepsSource1sParts) {
    const ExrRecipe one = Aovs(false, 5), two = Aovs(true, 50);
    WriteFileBytes(PathOf("a", 0), WriteExr(one));
    WriteFileBytes(PathOf("b", 0), WriteExr(two));
    EXPECT_EQ(Run(0, 0).message, "正常終了");
    ExrRecipe out;
    ASSERT_TRUE(ReadExr(ReadFileBytes(PathOf("out", 0)), out));
    std::vector<const ExrRecipe*> outParts{&out}, oneParts{&one}, twoParts{&two};
    for (const ExrRecipe& part : out.otherParts) outParts.push_back(&part);
    for (const ExrRecipe& part : one.otherParts) oneParts.push_back(&part);
    for (const ExrRecipe& part : two.otherParts) twoParts.push_back(&part);
    ASSERT_EQ(outParts.size(), oneParts.size());
    for (size_t p = 0; p < outParts.size(); ++p) {
        const ExrRecipe& written = *outParts[p];
        const ExrRecipe& a = *oneParts[p];
        SCOPED_TRACE(a.name);
        const ExrRecipe* b = nullptr;
        for (const ExrRecipe* part : twoParts)
            if (part->name == a.name) b = part;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(written.name, a.name);
        EXPECT_EQ(written.left, a.left);
        EXPECT_EQ(written.top, a.top);
        EXPECT_EQ(written.width, a.width);
        EXPECT_EQ(written.height, a.height);
        EXPECT_EQ(written.compression, a.compression);
        EXPECT_FALSE(written.tiled);
        ASSERT_EQ(written.channels.size(), a.channels.size());
        for (const ExrChannel& channel : written.channels) {
            // The library lists channels by name.
            const auto named = [&](const ExrRecipe& part) -> const ExrChannel* {
                const auto it = std::find_if(part.channels.begin(), part.channels.end(),
                                             [&](const ExrChannel& other) { return other.name == channel.name; });
                return it == part.channels.end() ? nullptr : &*it;
            };
            const ExrChannel* x = named(a);
            const ExrChannel* y = named(*b);
            ASSERT_TRUE(x != nullptr && y != nullptr) << channel.name;
            ASSERT_EQ(channel.samples.size(), x->samples.size()) << channel.name;
            for (size_t i = 0; i < x->samples.size(); ++i)
                EXPECT_EQ(channel.samples[i], Mean(x->type, x->samples[i], y->samples[i]))
                    << channel.name << " sample " << i;
        }
    }
}

TEST_F(ExrJobTest, RefusesWhatItCannotAverageWithTheStepsMessage) {
    const std::vector<uint8_t> good = WriteExr(Rgba());
    const std::vector<uint8_t> half(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    const std::vector<uint8_t> shortByOne(good.begin(), good.end() - 1);
    ExrRecipe pxr24 = Rgba(), uncompressed = Rgba();
    pxr24.compression = 5;
    uncompressed.compression = 0;  // a chunk a row: of one row, one chunk
    uncompressed.height = 1;
    for (ExrChannel& channel : uncompressed.channels) channel.samples.resize(3);
    const std::vector<uint8_t> plain = WriteExr(uncompressed);
    ExrRecipe elsewhere = Rgba();
    elsewhere.left = 1;
    const ExrRecipe parts = Aovs(), reordered = Aovs(true);
    ExrRecipe partMissing = parts;
    partMissing.otherParts.pop_back();
    ExrRecipe partElsewhere = parts;
    partElsewhere.otherParts[0].top = 0;
    struct Case {
        const char* label;
        std::vector<uint8_t> one, two;
        std::string message;
        std::vector<uint8_t> first = {};  // the run's first frame, where not good
    };
    const Case cases[] = {
        {"source 2's window elsewhere in the picture", good, WriteExr(elsewhere), "エラー\n画像のデータ範囲が違います"},
        {"source 2 of several parts against one", good, WriteExr(parts), "エラー\n画像の色形式が違います"},
        {"a part missing in source 2", WriteExr(parts), WriteExr(partMissing), "エラー\n画像の色形式が違います",
         WriteExr(parts)},
        {"a part's window elsewhere in source 2", WriteExr(parts), WriteExr(partElsewhere),
         "エラー\n画像のデータ範囲が違います", WriteExr(parts)},
        {"parts in another order, one of another name", WriteExr(parts), WriteExr(Renamed(reordered)),
         "エラー\n画像の色形式が違います", WriteExr(parts)},
        {"a channel missing in source 2", good, WriteExr(Rgba({{"R", kHalf}, {"G", kHalf}, {"B", kHalf}})),
         "エラー\n画像の色形式が違います"},
        {"a channel of another name", good, WriteExr(Rgba({{"R", kHalf}, {"G", kHalf}, {"B", kHalf}, {"Z", kHalf}})),
         "エラー\n画像の色形式が違います"},
        {"float against half", good, WriteExr(Rgba({{"R", kHalf}, {"G", kHalf}, {"B", kHalf}, {"A", kFloat}})),
         "エラー\n画像の色形式が違います"},
        {"narrower", good, WriteExr(Rgba({{"R", kHalf}, {"G", kHalf}, {"B", kHalf}, {"A", kHalf}}, 2)),
         "エラー\n画像の幅が違います"},
        {"source 2 cut in half", good, half, "エラー\n元２のファイルが開けません"},
        // The library would take the rows these chunks lack from its own buffers.
        {"source 2's table of chunks never written", good, WithoutChunkTable(good), "エラー\n元２のファイルが開けません"},
        {"a chunk of no bytes", good, WithChunkSize(WriteExr(pxr24), 0), "エラー\n元２のファイルが開けません"},
        {"an uncompressed chunk short of its pixels", plain, WithChunkSize(plain, ChunkSizeOf(plain) - 4),
         "エラー\n元２のファイルが開けません", plain},
        {"source 2 a byte short", good, shortByOne, "エラー\n元２のファイルが開けません"},
        {"source 1 cut in half", half, good, "エラー\n元１のファイルが開けません"},
        {"not an EXR at all", good, {'v', '/', '1', 0}, "エラー\n元２のファイルが開けません"},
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
        EXPECT_EQ(Outputs(dir / "out"), (std::set<std::string>{"00000000.exr", "00000001.exr"}));
    }
}

// Files as the library writes them, of every compression, in scan lines and
// in tiles of every level mode and rounding, with chunks and tiles cut by
// the picture's edges: each decodes to the samples the library reads.
TEST(ExrDecode, EveryChunkLayoutTheLibraryWritesDecodesWhole) {
    struct Tiling {
        const char* label;
        bool tiled;
        int tileSize, levels;
        bool roundUp;
    };
    const Tiling tilings[] = {
        {"scan lines", false, 0, 0, false},          {"tiles of 8", true, 8, 0, false},
        {"tiles larger than the picture", true, 64, 0, false},
        {"mipmaps rounded down", true, 8, 1, false}, {"mipmaps rounded up", true, 8, 1, true},
        {"ripmaps rounded down", true, 4, 2, false}, {"ripmaps rounded up", true, 4, 2, true},
    };
    for (int compression = 0; compression <= 9; ++compression) {
        for (const Tiling& tiling : tilings) {
            SCOPED_TRACE(std::string(tiling.label) + ", compression " + std::to_string(compression));
            ExrRecipe recipe = Rgba({{"R", kHalf}, {"Z", kFloat}, {"id", kUint}}, 37);
            recipe.height = 35;  // more rows than a chunk of any compression but DWAB's
            for (ExrChannel& channel : recipe.channels) channel.samples = Samples(channel.type, 37 * 35, 3);
            recipe.compression = compression;
            recipe.tiled = tiling.tiled;
            recipe.tileSize = tiling.tileSize;
            recipe.levels = tiling.levels;
            recipe.roundUp = tiling.roundUp;
            const std::vector<uint8_t> file = WriteExr(recipe);
            ExrRecipe read;
            ASSERT_TRUE(ReadExr(file, read));
            exrframe::Image image;
            ASSERT_NO_THROW(exrframe::Decode(file.data(), file.size(), uint64_t(64) << 20, image));
            ASSERT_EQ(image.layout.channels.size(), read.channels.size());
            size_t offset = 0;
            for (size_t c = 0; c < read.channels.size(); ++c) {
                const ExrChannel& channel = read.channels[c];
                ASSERT_EQ(image.layout.channels[c].name, channel.name);
                const size_t bytes = channel.type == kHalf ? 2 : 4;
                for (size_t i = 0; i < channel.samples.size(); ++i) {
                    const uint8_t* at = image.pixels.data() + offset + i * bytes;
                    double sample = 0;
                    if (channel.type == kHalf) {
                        half h;
                        std::memcpy(&h, at, 2);
                        sample = float(h);
                    } else if (channel.type == kFloat) {
                        float f;
                        std::memcpy(&f, at, 4);
                        sample = f;
                    } else {
                        uint32_t u;
                        std::memcpy(&u, at, 4);
                        sample = u;
                    }
                    ASSERT_EQ(sample, channel.samples[i]) << channel.name << " sample " << i;
                }
                offset += channel.samples.size() * bytes;
            }
        }
    }
}

}  // namespace
