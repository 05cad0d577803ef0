// Renderers' frame names: patterns, the names they give and take back, and
// the sequences a folder's listing holds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "core/FrameNaming.h"
#include "platform/FileSystem.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

namespace {

TEST(FrameNaming, PatternsGiveTheNamesRenderersWrite) {
    struct Case {
        const char* pattern;
        int32_t number;
        const char* name;  // nullptr: the pattern is refused
    };
    const Case cases[] = {
        {"####.png", 1, "0001.png"},
        {"shot.####.exr", 42, "shot.0042.exr"},
        {"shot.%04d.exr", 42, "shot.0042.exr"},
        {"name_#.tif", 7, "name_7.tif"},
        {"name_%d.tif", 12345, "name_12345.tif"},
        {"%08d.bmp", 42, "00000042.bmp"},
        {"##.TIFF", 3, "03.TIFF"},
        {"frame %03d.png", 1000, "frame 1000.png"},
        {"shot.####", 1, nullptr},        // no extension
        {"shot.####.jpg", 1, nullptr},    // not a frame format
        {"shot.png", 1, nullptr},         // no number
        {"a#b##.png", 1, nullptr},        // two places for it
        {"shot.%4d.png", 1, nullptr},     // padded with spaces
        {"shot.%04x.png", 1, nullptr},
        {"%d#.png", 1, nullptr},
        {"dir/%04d.png", 1, nullptr},
        {"###########.png", 1, nullptr},  // beyond a 32-bit number's digits
    };
    for (const Case& c : cases) {
        FrameNaming naming;
        const bool parsed = ParseFramePattern(c.pattern, naming);
        EXPECT_EQ(parsed, c.name != nullptr) << c.pattern;
        if (!parsed || c.name == nullptr) continue;
        EXPECT_EQ(naming.Name(c.number), c.name) << c.pattern;
        int32_t number = -1;
        EXPECT_TRUE(naming.NumberOf(c.name, std::strlen(c.name), false, number)) << c.pattern;
        EXPECT_EQ(number, c.number) << c.pattern;
    }
    FrameNaming own;
    ASSERT_TRUE(ParseFramePattern("%08d.bmp", own));
    EXPECT_TRUE(own.IsDefault());
    EXPECT_EQ(own.Name(42), FrameNaming::Default(FrameFormat::Bmp).Name(42));
}

// A name is a frame exactly when the naming gives it for its number.
TEST(FrameNaming, TakesBackOnlyTheNamesItGives) {
    FrameNaming naming;
    ASSERT_TRUE(ParseFramePattern("shot.####.exr", naming));
    struct Case {
        const char* name;
        bool ignoreCase;
        int32_t number;  // -1: no frame
    };
    const Case cases[] = {
        {"shot.0001.exr", false, 1},
        {"shot.12345.exr", false, 12345},
        {"SHOT.0001.EXR", true, 1},
        {"SHOT.0001.EXR", false, -1},
        {"shot.001.exr", false, -1},     // fewer digits than the padding
        {"shot.00001.exr", false, -1},   // more than the number needs
        {"shot.0001.exr.tmp", false, -1},
        {"shot.00a1.exr", false, -1},
        {"take.0001.exr", false, -1},
        {"shot.2147483648.exr", false, -1},
    };
    for (const Case& c : cases) {
        int32_t number = -1;
        const bool taken = naming.NumberOf(c.name, std::strlen(c.name), c.ignoreCase, number);
        EXPECT_EQ(taken, c.number >= 0) << c.name;
        if (taken) {
            EXPECT_EQ(number, c.number) << c.name;
        }
    }
}

TEST(FrameNaming, RecordsKeepEverySourcesNamesWhateverTheirPrefixesHold) {
    std::vector<FrameNaming> namings(3);
    ASSERT_TRUE(ParseFramePattern("shot.####.exr", namings[0]));
    ASSERT_TRUE(ParseFramePattern("%d.exr", namings[1]));
    namings[2] = namings[0];
    namings[2].prefix = "100% #3 ";  // what a pattern cannot say, a listing can find
    std::vector<FrameNaming> read;
    ASSERT_TRUE(ParseNamingsText(NamingsText(namings), read));
    ASSERT_EQ(read.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(read[i].Name(7), namings[i].Name(7));
    for (const char* damaged : {"", "4/shot.", "x/shot./.exr", "0//.exr", "4//.jpg", "11//.exr"})
        EXPECT_FALSE(ParseNamingsText(damaged, read)) << damaged;
}

TEST(FrameNaming, FindsEachSequenceInAFolder) {
    TempDir dir;
    const char* names[] = {"shot.0001.exr", "shot.0002.exr", "shot.0010.exr", "shot.10000.exr",
                           "beauty_1.exr",  "beauty_2.exr",  "beauty_10.exr", "00000042.bmp",
                           "shot.001.exr",  "notes.txt",     "0001.jpg",      "take.exr"};
    for (const char* name : names) WriteFileBytes(dir / name, {1});
    std::vector<FoundSequence> sequences;
    ASSERT_TRUE(FindSequences(dir.Path(), sequences));
    std::map<std::string, std::pair<int32_t, int32_t>> found;
    for (const FoundSequence& sequence : sequences)
        if (!sequence.range.Empty()) found[sequence.naming.Pattern()] = {sequence.range.first, sequence.range.last};
    // shot.001.exr is of a padding of its own: two sequences, both with 10000.
    const std::map<std::string, std::pair<int32_t, int32_t>> expected = {{"shot.####.exr", {1, 10000}},
                                                                         {"shot.###.exr", {1, 10000}},
                                                                         {"beauty_#.exr", {1, 10}},
                                                                         {"########.bmp", {42, 42}}};
    EXPECT_EQ(found, expected);
    FrameNaming naming;
    ASSERT_TRUE(ParseFramePattern("beauty_%d.exr", naming));
    FrameRange range;
    ASSERT_TRUE(FindNamedRange(dir.Path(), naming, range));
    EXPECT_EQ(range.first, 1);
    EXPECT_EQ(range.last, 10);
}

}  // namespace
