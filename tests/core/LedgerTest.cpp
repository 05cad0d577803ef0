// The ledger of averages in place: its text, every way a damaged or foreign
// text is refused rather than trusted, the start's decision from it, and
// the digest it names bytes by.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "DestinationLedger.h"
#include "core/Ledger.h"
#include "platform/FolderListing.h"

namespace {

const char kSound[] =
    "ZEFT ledger 2\n"
    "partner=0 00000000.bmp 6220854 00000000000000000000000000000abc /data/take2/\n"
    "partner=1 - 0 00000000000000000000000000000000 /mnt/other take/\n"
    "file=00000000.bmp 6220854 0123456789abcdef0123456789abcdef 0\n"
    "file=00000007.bmp 54 ffffffffffffffff0000000000000000 1\n"
    "file=00000007.png 60 00000000000000000000000000000007 0\n"
    "file=2147483647.bmp 18446744073709551615 00000000000000000000000000000001 0 ~zf0a1b2.tmp\n";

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
    EXPECT_EQ(ledger.partners[0].sample, "00000000.bmp");
    EXPECT_EQ(ledger.partners[0].size, 6220854u);
    EXPECT_EQ(ledger.partners[0].digest, (Digest128{0, 0xabc}));
    EXPECT_EQ(ledger.partners[1].sample, "-") << "no file of it could be read";
    EXPECT_EQ(ledger.partners[1].text, "/mnt/other take/") << "a folder text keeps its spaces";
    ASSERT_EQ(ledger.entries.size(), 4u) << "one number in two formats: two files";
    const Ledger::Entry& last = ledger.entries.at("2147483647.bmp");
    EXPECT_EQ(last.size, 18446744073709551615u);
    EXPECT_EQ(last.digest, (Digest128{0, 1}));
    EXPECT_EQ(last.temporary, "~zf0a1b2.tmp");
    EXPECT_EQ(ledger.entries.at("00000007.bmp").partner, 1u);
    EXPECT_EQ(ledger.entries.at("00000007.bmp").digest.high, 0xffffffffffffffffu);
    EXPECT_EQ(ledger.entries.at("00000007.png").size, 60u);
    EXPECT_FALSE(ledger.torn);
    EXPECT_EQ(FormatLedger(ledger), kSound);
}

// Renderers' names as written, among the job's own: a space or "%" in a
// name is escaped, so a line's words stay apart and the name comes back whole.
TEST(Ledger, KeepsRenderersNamesAsWritten) {
    const std::string text =
        "ZEFT ledger 2\n"
        "partner=0 my%20shot.0001.exr 70 00000000000000000000000000000abc /data/take 2/\n"
        "file=00000001.png 60 00000000000000000000000000000007 0\n"
        "file=0002.png 60 00000000000000000000000000000007 0\n"
        "file=0010.png 60 00000000000000000000000000000007 0\n"
        "file=my%20shot.0001.exr 70 00000000000000000000000000000008 0 ~zf0a1b2.tmp\n"
        "file=my%20shot.0002.exr 70 00000000000000000000000000000009 0\n"
        "file=shot%25.0001.EXR 70 00000000000000000000000000000009 0\n"
        "file=shot.999.exr 70 00000000000000000000000000000009 0\n"
        "file=shot.1000.exr 70 00000000000000000000000000000009 0\n";
    Ledger ledger;
    ASSERT_EQ(ParseLedger(text, ledger), "");
    EXPECT_EQ(ledger.partners[0].sample, "my shot.0001.exr");
    EXPECT_EQ(ledger.entries.at("my shot.0001.exr").temporary, "~zf0a1b2.tmp");
    EXPECT_EQ(ledger.entries.count("shot%.0001.EXR"), 1u);
    EXPECT_EQ(FormatLedger(ledger), text) << "by prefix, then number: shot.999 before shot.1000";
    ledger.entries["a b.0001.png"] = {};
    EXPECT_NE(LedgerGoneLine("a b.0001.png").find("gone=a%20b.0001.png\n"), std::string::npos);
    Ledger again;
    ASSERT_EQ(ParseLedger(FormatLedger(ledger) + LedgerGoneLine("my shot.0002.exr"), again), "");
    EXPECT_EQ(again.entries.count("a b.0001.png"), 1u);
    EXPECT_EQ(again.entries.count("my shot.0002.exr"), 0u);
}

// Appended lines replace what earlier ones said of a name; a line cut short
// at the end (an append a cut interrupted) is left out, and said.
TEST(Ledger, ReadsAJournalLineByLine) {
    Ledger ledger;
    const std::string appended = std::string(kSound) + "partner=2 - 0 00000000000000000000000000000000 /c/\n" +
                                 "file=00000000.bmp 10 00000000000000000000000000000002 2 ~zf00000.tmp\n" +
                                 "gone=00000007.png\n" + "file=00000009.bmp 1";
    ASSERT_EQ(ParseLedger(appended, ledger), "");
    EXPECT_TRUE(ledger.torn);
    EXPECT_EQ(ledger.lines, 6u);
    EXPECT_EQ(ledger.entries.count("00000007.png"), 0u);
    EXPECT_EQ(ledger.entries.count("00000009.bmp"), 0u);
    EXPECT_EQ(ledger.entries.at("00000000.bmp").size, 10u);
    EXPECT_EQ(ledger.entries.at("00000000.bmp").partner, 2u);
}

// A part's journal keeps its range; "placed" settles every rename named
// above it; a reader asking for some names holds only those (and, where it
// asks, the renames under way), a later line about a name still counting.
TEST(Ledger, KeepsAPartsRangeSettlesRenamesAndHoldsWhatIsAskedFor) {
    Ledger ledger;
    ASSERT_EQ(ParseLedger(std::string(kSound) + "run=10 19\nplaced\n" +
                              "file=00000007.bmp 5 00000000000000000000000000000005 0 ~zf00007.tmp\n",
                          ledger),
              "");
    EXPECT_EQ(ledger.first, 10);
    EXPECT_EQ(ledger.last, 19);
    EXPECT_TRUE(ledger.entries.at("2147483647.bmp").temporary.empty()) << "placed";
    EXPECT_EQ(ledger.entries.at("00000007.bmp").temporary, "~zf00007.tmp") << "named after the placed line";
    const std::string written = FormatLedger(ledger);
    EXPECT_EQ(written.substr(0, written.find('\n', 14) + 1), "ZEFT ledger 2\nrun=10 19\n");
    Ledger again;
    ASSERT_EQ(ParseLedger(written, again), "");
    EXPECT_EQ(FormatLedger(again), written);

    Ledger asked;
    const LedgerParser::Keep sevens = [](const std::string& name, bool underWay) {
        return underWay || name.compare(0, 8, "00000007") == 0;
    };
    ASSERT_EQ(ParseLedger(std::string(kSound) + "file=00000000.bmp 1 00000000000000000000000000000001 0\n" +
                              "gone=00000007.png\n",
                          asked, sevens),
              "");
    std::vector<std::string> held;
    for (const auto& [name, entry] : asked.entries) held.push_back(name);
    EXPECT_EQ(held, (std::vector<std::string>{"00000007.bmp", "2147483647.bmp"})) << "the .png gone, the temporary's kept";
    EXPECT_EQ(asked.partners.size(), 2u) << "every partner, whatever is held";

    const struct {
        const char* name;
        bool ledger;
        int32_t last;
    } names[] = {{".zeft-ledger.txt", true, -1}, {".ZEFT-LEDGER.TXT", platform::kFileNamesIgnoreCase, -1},
                 {".zeft-ledger-00000099.txt", true, 99}, {".zeft-ledger-2147483647.txt", true, 2147483647},
                 {".zeft-ledger-0000099.txt", false, -1}, {".zeft-ledger-000000099.txt", false, -1},
                 {".zeft-ledger-00000099.tmp", false, -1}, {".zeft-run-00000099.txt", false, -1}};
    for (const auto& c : names) {
        int32_t last = 0;
        EXPECT_EQ(IsLedgerFileName(c.name, std::strlen(c.name), platform::kFileNamesIgnoreCase, last), c.ledger) << c.name;
        if (c.ledger) {
            EXPECT_EQ(last, c.last) << c.name;
        }
    }
    EXPECT_EQ(PartLedgerName(99), ".zeft-ledger-00000099.txt");
}

// Version 1 named frames by number alone: read, its names only the digits,
// for its reader to name the files.
TEST(Ledger, ReadsVersionOne) {
    Ledger ledger;
    ASSERT_EQ(ParseLedger("ZEFT ledger 1\npartner=0 1 2049 131073 /b/\nframe=3 54 00000000000000000000000000000003 0\n"
                          "frame=12 54 00000000000000000000000000000003 0 ~zf00000.tmp\n",
                          ledger),
              "");
    EXPECT_EQ(ledger.version, Ledger::kOldVersion);
    EXPECT_TRUE(ledger.partners[0].identified) << "version 1 knew its partner by its folder's identity";
    EXPECT_EQ(ledger.partners[0].file, 131073u);
    ASSERT_EQ(ledger.entries.size(), 2u);
    EXPECT_EQ(ledger.entries.begin()->first, "00000003");
    EXPECT_EQ(ledger.entries.at("00000012").temporary, "~zf00000.tmp");
}

// Partners no entry names any more go; the others are numbered anew.
TEST(Ledger, DropsThePartnersNoEntryNames) {
    Ledger ledger;
    ASSERT_EQ(ParseLedger(kSound, ledger), "");
    ledger.entries.erase("00000000.bmp");
    ledger.entries.erase("00000007.png");
    ledger.entries.erase("2147483647.bmp");
    ledger.DropUnusedPartners();
    Ledger again;
    ASSERT_EQ(ParseLedger(FormatLedger(ledger), again), "");
    ASSERT_EQ(again.partners.size(), 1u);
    EXPECT_EQ(again.partners[0].text, "/mnt/other take/");
    EXPECT_EQ(again.entries.at("00000007.bmp").partner, 0u);
}

// By frame, then by name: a range of frames is one span of entries, however many digits.
TEST(Ledger, OrdersFileNamesByFrame) {
    const std::vector<std::string> rising = {"00000002", "00000002.bmp", "00000002.png", "00000010.bmp",
                                             "99999999.bmp", "100000000.bmp", "2147483647.exr", "a.9.png",
                                             "a.0010.png", "a.00010.png", "shot.0001.exr", "shot.0002.exr"};
    for (size_t i = 0; i + 1 < rising.size(); ++i) {
        EXPECT_TRUE(FrameNameOrder()(rising[i], rising[i + 1])) << rising[i];
        EXPECT_FALSE(FrameNameOrder()(rising[i + 1], rising[i])) << rising[i];
    }
    const struct {
        const char* name;
        int32_t frame;
    } names[] = {{"00000012.png", 12}, {"100000000.tiff", 100000000}, {"00000012", -1}, {"0000012.png", -1},
                 {"000000012.png", -1}, {"2147483648.bmp", -1}, {"00000012.p g", -1}, {"00000012.", -1},
                 {"../0000001.bmp", -1}, {"00000001.verylongx", -1}};
    for (const auto& c : names) EXPECT_EQ(FrameOfFileName(c.name), c.frame) << c.name;
}

TEST(Ledger, RefusesWhatItDidNotWrite) {
    const std::string sound = kSound;
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"ZEFT ledger 2", "no line break after its first line"},
        {"ZEFT ledger 1\npartner=0 0 0 0 /b/\nframe=3 54 00000000000000000000000000000003 0", "no line break at its end"},
        {"ZEFT ledger 1\npartner=0 0 0 0 /b/\nframe=3 54 00000000000000000000000000000003 0\n"
         "frame=3 54 00000000000000000000000000000003 0\n", "line 4: frames do not rise"},
        {Replaced(sound, "\n", "\r\n"), "a line end other than LF"},
        {Replaced(sound, "/data", std::string("/da\0ta", 6)), "a NUL byte"},
        {"ZEFT run record 2\n", "not a ledger"},
        {Replaced(sound, "ledger 2", "ledger 3"), "of another version (3"},
        {Replaced(sound, "file=00000007.bmp ", "file=shot.bmp "), "line 5: a file is not"},
        {Replaced(sound, "file=00000007.bmp ", "file=shot%2"), "line 5: a file is not"},
        {Replaced(sound, "file=00000007.bmp ", "file=shot%41.0007.bmp "), "line 5: a file is not"},
        {Replaced(sound, "file=00000007.bmp ", "file=../00000007.bmp "), "line 5: a file is not"},
        {Replaced(sound, "file=00000007.bmp ", "file=2147483648.bmp "), "line 5: a file is not"},
        {Replaced(sound, "ffffffffffffffff", "FFFFFFFFFFFFFFFF"), "line 5: a file is not"},
        {Replaced(sound, "ffffffffffffffff0000000000000000", "ffff"), "line 5: a file is not"},
        {Replaced(sound, " 54 ", " 18446744073709551616 "), "line 5: a file is not"},
        {Replaced(sound, "0000000000000000 1\n", "0000000000000000 2\n"), "line 5: an entry's partner is not listed"},
        {Replaced(sound, "~zf0a1b2.tmp", "../00000001.bmp"), "line 7: an entry's temporary is not"},
        {Replaced(sound, "partner=1 ", "partner=2 "), "line 3: partners are not numbered"},
        {Replaced(sound, "partner=1 - ", "partner=1 x "), "line 3: a partner is not"},
        {Replaced(sound, "abc /data", "abcd /data"), "line 2: a partner is not"},
        {"ZEFT ledger 1\npartner=0 2 0 0 /b/\n", "line 2: a partner is not"},
        {sound + "gone=x\n", "line 8: a gone file is not"},
        {sound + "frame=3 54 00000000000000000000000000000003 0\n", "line 8: unknown key frame"},
        {sound + "file\n", "line 8: not key=value"},
        {sound + "run=5 4\n", "line 8: a run is not"},
        {sound + "run=5\n", "line 8: a run is not"},
        {"ZEFT ledger 1\npartner=0 0 0 0 /b/\nplaced\n", "line 3: not key=value"},
    };
    for (const auto& c : cases) {
        Ledger ledger;
        ledger.entries["00000099.bmp"] = {};
        const std::string reason = ParseLedger(c.text, ledger);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.reason << ": " << reason;
        EXPECT_EQ(ledger.entries.count("00000099.bmp"), 1u) << c.reason << ": the ledger given stays as it was";
    }
}

TEST(Ledger, WritesNothingItCouldNotReadBack) {
    Ledger ledger;
    ledger.partners.push_back({});
    ledger.partners[0].text = "/a\nb/";
    ledger.entries["00000001.bmp"] = {};
    EXPECT_THROW(FormatLedger(ledger), std::invalid_argument);
    ledger.partners[0].text = "/a/";
    ledger.partners[0].sample = "../00000001.bmp";
    EXPECT_THROW(FormatLedger(ledger), std::invalid_argument);
    ledger.partners[0].sample = "-";
    ledger.entries["00000001.bmp"].temporary = "00000001.bmp";
    EXPECT_THROW(FormatLedger(ledger), std::invalid_argument);
    ledger.entries["00000001.bmp"].temporary.clear();
    ledger.entries["00000001.bmp"].partner = 1;
    EXPECT_THROW(FormatLedger(ledger), std::invalid_argument);
    ledger.entries.clear();
    ledger.entries["00000001"] = {};
    EXPECT_THROW(FormatLedger(ledger), std::invalid_argument) << "a name of digits alone is version 1's";
    EXPECT_THROW(LedgerGoneLine("x.bmp"), std::invalid_argument);
}

// This pair's averages that begin the range are gone on after (all of the
// range when some still wait in a commit a cut interrupted); any others,
// all of them, or any averaged with another partner are asked about.
TEST(Ledger, StartDecidesFromTheAveragedFrames) {
    const auto ours = [](std::initializer_list<int32_t> frames) {
        std::vector<AveragedFrame> averaged;
        for (int32_t frame : frames) averaged.push_back({frame, true});
        return averaged;
    };
    const struct {
        std::vector<AveragedFrame> averaged;
        int32_t first, last;
        RunStart start;
    } cases[] = {
        {{}, 0, 9, {0, false, 0, 0}},
        {ours({0, 1, 2}), 0, 9, {3, false, 0, 0}},
        {ours({5, 6}), 5, 9, {7, false, 0, 0}},
        {ours({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 0, 9, {0, true, 0, 9}},
        {ours({5}), 5, 5, {5, true, 5, 5}},
        {ours({2, 3}), 0, 9, {0, true, 2, 3}},
        {ours({0, 1, 4}), 0, 9, {0, true, 0, 4}},
        {ours({2147483646}), 2147483646, 2147483647, {2147483647, false, 0, 0}},
        {{{0, true}, {1, false}}, 0, 9, {0, true, 0, 1}},
        {{{0, false}}, 0, 9, {0, true, 0, 0}},
        {{{0, true, false}, {1, true, true}, {2, true, true}}, 0, 2, {1, false, 0, 0}},
        {{{0, true, false}, {1, true, true}}, 0, 9, {2, false, 0, 0}},
        {{{1, true, true}}, 0, 9, {0, true, 1, 1}},
    };
    for (const auto& c : cases) {
        const RunStart start = DecideStart(c.averaged, c.first, c.last);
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
