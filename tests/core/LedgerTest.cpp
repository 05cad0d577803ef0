// The ledger of averages in place: its text, every way a damaged or foreign
// text is refused rather than trusted, the start's decision from it, and
// the digest it names bytes by.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "InPlaceLedger.h"
#include "core/Ledger.h"

namespace {

const char kSound[] =
    "ZEFT ledger 1\n"
    "partner=0 1 2049 131073 /data/take2/\n"
    "partner=1 0 0 0 /mnt/other take/\n"
    "frame=0 6220854 0123456789abcdef0123456789abcdef 0\n"
    "frame=7 54 ffffffffffffffff0000000000000000 1\n"
    "frame=2147483647 18446744073709551615 00000000000000000000000000000001 0 ~zf0a1b2.tmp\n";

std::string Replaced(const std::string& text, const std::string& from, const std::string& to) {
    std::string result = text;
    const size_t at = result.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) result.replace(at, from.size(), to);
    return result;
}

TEST(Ledger, ReadsWhatItWritesAndWritesWhatItReads) {
    Ledger ledger;
    ASSERT_EQ(ParseLedger(kSound, ledger), "");
    ASSERT_EQ(ledger.partners.size(), 2u);
    EXPECT_TRUE(ledger.partners[0].identified);
    EXPECT_EQ(ledger.partners[0].volume, 2049u);
    EXPECT_EQ(ledger.partners[0].file, 131073u);
    EXPECT_EQ(ledger.partners[1].text, "/mnt/other take/") << "a folder text keeps its spaces";
    ASSERT_EQ(ledger.entries.size(), 3u);
    const Ledger::Entry& last = ledger.entries.at(2147483647);
    EXPECT_EQ(last.size, 18446744073709551615u);
    EXPECT_EQ(last.digest, (Digest128{0, 1}));
    EXPECT_EQ(last.temporary, "~zf0a1b2.tmp");
    EXPECT_EQ(ledger.entries.at(7).partner, 1u);
    EXPECT_EQ(ledger.entries.at(7).digest.high, 0xffffffffffffffffu);
    EXPECT_EQ(FormatLedger(ledger), kSound);
}

// Partners no entry names any more are not written; the others are numbered anew.
TEST(Ledger, WritesOnlyThePartnersItsEntriesName) {
    Ledger ledger;
    ASSERT_EQ(ParseLedger(kSound, ledger), "");
    ledger.entries.erase(0);
    ledger.entries.erase(2147483647);
    Ledger again;
    ASSERT_EQ(ParseLedger(FormatLedger(ledger), again), "");
    ASSERT_EQ(again.partners.size(), 1u);
    EXPECT_EQ(again.partners[0].text, "/mnt/other take/");
    EXPECT_EQ(again.entries.at(7).partner, 0u);
}

TEST(Ledger, RefusesWhatItDidNotWrite) {
    const std::string sound = kSound;
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {sound.substr(0, sound.size() - 1), "no line break at its end"},
        {Replaced(sound, "\n", "\r\n"), "a line end other than LF"},
        {Replaced(sound, "/data", std::string("/da\0ta", 6)), "a NUL byte"},
        {"ZEFT run record 2\n", "not a ledger"},
        {Replaced(sound, "ledger 1", "ledger 2"), "of another version (2"},
        {Replaced(sound, "frame=7 ", "frame=07 "), "line 5: a frame is not"},
        {Replaced(sound, "frame=7 ", "frame=2147483648 "), "line 5: a frame is not"},
        {Replaced(sound, "ffffffffffffffff", "FFFFFFFFFFFFFFFF"), "line 5: a frame is not"},
        {Replaced(sound, "ffffffffffffffff0000000000000000", "ffff"), "line 5: a frame is not"},
        {Replaced(sound, " 54 ", " 18446744073709551616 "), "line 5: a frame is not"},
        {Replaced(sound, "0000000000000000 1\n", "0000000000000000 2\n"), "line 5: a frame's partner is not listed"},
        {Replaced(sound, "frame=7 ", "frame=0 "), "line 5: frames do not rise"},
        {Replaced(sound, "~zf0a1b2.tmp", "../00000001.bmp"), "line 6: a frame's temporary is not"},
        {Replaced(sound, "partner=1 ", "partner=2 "), "line 3: partners are not numbered"},
        {Replaced(sound, "partner=1 0 ", "partner=1 2 "), "line 3: a partner is not"},
        {sound + "partner=2 0 0 0 /x/\n", "line 7: a partner after the frames"},
        {sound + "next=3\n", "line 7: unknown key next"},
        {sound + "frame\n", "line 7: not key=value"},
    };
    for (const auto& c : cases) {
        Ledger ledger;
        ledger.entries[99] = {};
        const std::string reason = ParseLedger(c.text, ledger);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.reason << ": " << reason;
        EXPECT_EQ(ledger.entries.count(99), 1u) << c.reason << ": the ledger given stays as it was";
    }
}

TEST(Ledger, WritesNothingItCouldNotReadBack) {
    Ledger ledger;
    ledger.partners.push_back({false, 0, 0, "/a\nb/"});
    ledger.entries[1] = {};
    EXPECT_THROW(FormatLedger(ledger), std::invalid_argument);
    ledger.partners[0].text = "/a/";
    ledger.entries[1].temporary = "00000001.bmp";
    EXPECT_THROW(FormatLedger(ledger), std::invalid_argument);
    ledger.entries[1].temporary.clear();
    ledger.entries[1].partner = 1;
    EXPECT_THROW(FormatLedger(ledger), std::invalid_argument);
}

// Averaged frames that begin the range are gone on after; any others, or
// all of them, are asked about.
TEST(Ledger, StartDecidesFromTheAveragedFrames) {
    const struct {
        std::vector<int32_t> averaged;
        int32_t first, last;
        InPlaceStart start;
    } cases[] = {
        {{}, 0, 9, {0, false, 0, 0}},
        {{0, 1, 2}, 0, 9, {3, false, 0, 0}},
        {{5, 6}, 5, 9, {7, false, 0, 0}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 9, {0, true, 0, 9}},
        {{5}, 5, 5, {5, true, 5, 5}},
        {{2, 3}, 0, 9, {0, true, 2, 3}},
        {{0, 1, 4}, 0, 9, {0, true, 0, 4}},
        {{2147483646}, 2147483646, 2147483647, {2147483647, false, 0, 0}},
    };
    for (const auto& c : cases) {
        const InPlaceStart start = DecideInPlaceStart(c.averaged, c.first, c.last);
        EXPECT_EQ(start.first, c.start.first) << c.first << ".." << c.last;
        EXPECT_EQ(start.ask, c.start.ask) << c.first << ".." << c.last;
        if (c.start.ask) {
            EXPECT_EQ(start.askFrom, c.start.askFrom);
            EXPECT_EQ(start.askTo, c.start.askTo);
        }
    }
}

// XXH3's 128 bits, whether the bytes come at once or in pieces.
TEST(FrameDigest, IsXxh3Of128BitsInAnyPieces) {
    EXPECT_EQ(DigestOf("", 0).Hex(), "99aa06d3014798d86001c324468d497f");
    std::vector<uint8_t> bytes(100000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    FrameDigest pieces;
    for (size_t at = 0; at < bytes.size(); at += 777) pieces.Add(bytes.data() + at, std::min<size_t>(777, bytes.size() - at));
    EXPECT_EQ(pieces.Result(), DigestOf(bytes.data(), bytes.size()));
    bytes[54321] ^= 1;
    EXPECT_NE(pieces.Result(), DigestOf(bytes.data(), bytes.size()));
    Digest128 read;
    EXPECT_TRUE(Digest128::FromHex(pieces.Result().Hex(), read));
    EXPECT_EQ(read, pieces.Result());
}

}  // namespace
