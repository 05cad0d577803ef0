// The file services on the real file system of the platform they run on
// (natively: POSIX; under Wine: Win32 with its attributes and sharing rules).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/PendingFile.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

size_t EntryCount(const std::string& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(FolderExists, AcceptsDirectoriesAndPlainFilesByPattern) {
    TempDir dir;
    fs::create_directory(dir / "frames");
    WriteFileBytes(dir / "plain", {1});
    struct Case {
        const char* label;
        std::string pattern;
        bool present;
    };
    const Case cases[] = {
        {"directory", dir / "frames", true},
        {"plain file", dir / "plain", true},
        {"missing", dir / "absent", false},
        {"star", dir / "fra*", true},
        {"question mark", dir / "frame?", true},
        {"wildcard without a match", dir / "x*", false},
        {"bracket is no wildcard", dir / "[f]rames", false},
        {"trailing separator", dir / ("frames" + std::string(1, platform::kPathSeparator)), false},
        {"inside a missing folder", dir / ("absent" + std::string(1, platform::kPathSeparator) + "x"), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::FolderExists(c.pattern), c.present) << c.label;
}

#ifdef _WIN32
TEST(FolderExists, PassesOverHiddenAndSystemFilesButNotDirectories) {
    TempDir dir;
    struct Case {
        const char* name;
        bool directory;
        DWORD attributes;
        bool present;
    };
    const Case cases[] = {
        {"hiddenfile", false, FILE_ATTRIBUTE_HIDDEN, false},
        {"systemfile", false, FILE_ATTRIBUTE_SYSTEM, false},
        {"readonlyfile", false, FILE_ATTRIBUTE_READONLY, true},
        {"hiddendir", true, FILE_ATTRIBUTE_HIDDEN, true},
        {"systemdir", true, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN, true},
    };
    for (const Case& c : cases) {
        if (c.directory) fs::create_directory(dir / c.name);
        else WriteFileBytes(dir / c.name, {1});
        ASSERT_TRUE(SetFileAttributesA((dir / c.name).c_str(), c.attributes)) << c.name;
        EXPECT_EQ(platform::FolderExists(dir / c.name), c.present) << c.name;
    }
    // A pattern is present when any of its matches qualifies.
    EXPECT_FALSE(platform::FolderExists(dir / "hidden*file"));
    EXPECT_TRUE(platform::FolderExists(dir / "*file"));
    for (const Case& c : cases) SetFileAttributesA((dir / c.name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(AnsiCodePage, ShiftJisLeadBytesUnderCodePage932) {
    if (GetACP() != 932) GTEST_SKIP() << "needs the Japanese ANSI code page (LC_ALL=ja_JP.UTF-8 under Wine)";
    EXPECT_TRUE(platform::IsAnsiLeadByte(0x95));
    EXPECT_TRUE(platform::IsAnsiLeadByte(0xE0));
    EXPECT_FALSE(platform::IsAnsiLeadByte(0x5C));
    EXPECT_FALSE(platform::IsAnsiLeadByte(0xB1));
}

// Folders that cannot be opened are compared by their texts, letters in any
// case; the second byte of a double-byte character is no letter ("ア" is
// 0x83 0x41, "ヂ" 0x83 0x61).
TEST(SameFolder, TextsOfFoldersNotThereKeepTheirDoubleByteCharacters) {
    if (GetACP() != 932) GTEST_SKIP() << "needs the Japanese ANSI code page (LC_ALL=ja_JP.UTF-8 under Wine)";
    EXPECT_TRUE(platform::SameFolder("Q:\\missing\\Take\\", "q:\\MISSING\\take\\"));
    EXPECT_FALSE(platform::SameFolder("Q:\\missing\\\x83\x41\\", "Q:\\missing\\\x83\x61\\"));
    EXPECT_TRUE(platform::SameFolder("Q:\\missing\\\x83\x41X\\", "Q:\\missing\\\x83\x41x\\"));
}

TEST(InputFile, RefusesAFileOpenForWritingElsewhere) {
    TempDir dir;
    WriteFileBytes(dir / "busy.bmp", {1, 2, 3});
    HANDLE writer = CreateFileA((dir / "busy.bmp").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_THROW(platform::InputFile file(dir / "busy.bmp"), platform::FileError);
    CloseHandle(writer);
    EXPECT_NO_THROW(platform::InputFile file(dir / "busy.bmp"));
}
#else
TEST(FolderExists, NamesStartingWithADotAreHiddenFilesButDirectoriesCount) {
    TempDir dir;
    WriteFileBytes(dir / ".hiddenfile", {1});
    fs::create_directory(dir / ".hiddendir");
    EXPECT_FALSE(platform::FolderExists(dir / ".hiddenfile"));
    EXPECT_TRUE(platform::FolderExists(dir / ".hiddendir"));
    EXPECT_TRUE(platform::FolderExists(dir / ".hidden*"));
    EXPECT_FALSE(platform::FolderExists(dir / ".hiddenf*"));
}
#endif

TEST(CreateFolder, CreatesOneLevelOnly) {
    TempDir dir;
    const std::string sep(1, platform::kPathSeparator);
    EXPECT_TRUE(platform::CreateFolder(dir / "new"));
    EXPECT_TRUE(fs::is_directory(dir / "new"));
    EXPECT_FALSE(platform::CreateFolder(dir / "new")) << "already there";
    EXPECT_FALSE(platform::CreateFolder(dir / ("missing" + sep + "child")));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// Reads one after another on one file: where the last ended, behind it,
// past it, after the end and right after that; each gets its own bytes.
TEST(InputFile, ReadsAtOffsetsAndStopsShortAtTheEnd) {
    TempDir dir;
    WriteFileBytes(dir / "f", {1, 2, 3, 4, 5});
    platform::InputFile file(dir / "f");
    EXPECT_EQ(file.Size(), 5u);
    struct Read {
        uint64_t offset;
        size_t count;
        std::vector<uint8_t> expected;
    };
    const Read reads[] = {
        {3, 8, {4, 5}},    // short at the end
        {9, 8, {}},        // past the end
        {0, 2, {1, 2}},    // back to the start
        {2, 1, {3}},       // where the last ended
        {4, 1, {5}},       // skipping a byte
        {1, 3, {2, 3, 4}}, // behind the last
        {5, 1, {}},        // at the end exactly
        {0, 5, {1, 2, 3, 4, 5}},
    };
    for (const Read& read : reads) {
        uint8_t buffer[8] = {};
        const size_t got = file.ReadAt(read.offset, buffer, read.count);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + got), read.expected) << "at " << read.offset;
    }
    EXPECT_THROW(platform::InputFile missing(dir / "absent"), platform::FileError);
    EXPECT_THROW(platform::InputFile folder(dir.Path()), platform::FileError);
}

// Frames written at once are put in place in their own order; one that is
// never committed leaves its target as it was and no temporary behind.
TEST(PendingFile, CommitsInTheCallersOrderAndDropsWhatIsNotCommitted) {
    TempDir dir;
    const std::string kept = dir / "00000001.bmp", replaced = dir / "00000002.bmp";
    WriteFileBytes(kept, {9});
    WriteFileBytes(replaced, {9});
    const uint8_t one[] = {1}, two[] = {2};
    {
        platform::PendingFile first(kept, {{one, 1}});
        platform::PendingFile second(replaced, {{two, 1}});
        EXPECT_EQ(EntryCount(dir.Path()), 4u) << "both written beside their targets";
        EXPECT_EQ(ReadFileBytes(replaced), (std::vector<uint8_t>{9})) << "nothing in place before its commit";
        platform::PendingFile moved(std::move(second));
        moved.Commit();
        EXPECT_THROW(moved.Commit(), platform::FileError) << "committed once only";
    }
    EXPECT_EQ(ReadFileBytes(replaced), (std::vector<uint8_t>{2}));
    EXPECT_EQ(ReadFileBytes(kept), (std::vector<uint8_t>{9}));
    EXPECT_EQ(EntryCount(dir.Path()), 2u) << "the uncommitted temporary is removed";
}

// What a kill or a power cut left: the program's own temporaries go, unless
// a run still holds them (parts of one range run into one folder at once)
// or the caller keeps them; files of any other name stay.
TEST(RemoveLeftoverTemporaries, RemovesOnlyTheProgramsOwnThatNoRunHolds) {
    TempDir dir;
    const std::string sep(1, platform::kPathSeparator);
    const std::string folder = dir.Path() + sep;
    const std::vector<std::string> leftovers = {"~zf00000.tmp", "~zfv1a2b.tmp", "~zfkept0.tmp"};
    const std::vector<std::string> others = {"~zfw0000.tmp", "~zf0000.tmp", "~33ab734.tmp", "~zf00000.tmpx",
                                             "zf000000.tmp", "00000001.bmp"};
    for (const std::string& name : leftovers) WriteFileBytes(dir / name, {1});
    for (const std::string& name : others) WriteFileBytes(dir / name, {1});
    const uint8_t byte[] = {7};
    platform::PendingFile inUse(dir / "00000002.bmp", {{byte, 1}});

    std::vector<std::string> asked;
    const auto named = [&](const std::string& name) {
        asked.push_back(name);
        return name == "~zfkept0.tmp";
    };
    EXPECT_EQ(platform::RemoveLeftoverTemporaries(folder, named), 2);
    // Asked only about the free ones, each while it is taken for the
    // deletion (POSIX: under its lock; Windows: opened for this process
    // alone), so that no run can take it back between the answer and the deletion.
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()),
              std::set<std::string>(leftovers.begin(), leftovers.end()))
        << "asked for the free ones only, the held one is not";
    std::set<std::string> expected(others.begin(), others.end());
    expected.insert("~zfkept0.tmp");
    expected.insert(inUse.TemporaryName());
    EXPECT_EQ(Names(dir.Path()), expected);

    inUse.Commit();
    EXPECT_EQ(ReadFileBytes(dir / "00000002.bmp"), (std::vector<uint8_t>{7})) << "the run holding it went on";
}

// One folder however it is typed: the file system's identity decides, and
// texts only where a folder cannot be opened.
TEST(SameFolder, IsWhatTheFileSystemSays) {
    TempDir dir;
    const std::string sep(1, platform::kPathSeparator);
    fs::create_directory(dir / "A");
    fs::create_directory(dir / "B");
    const std::string a = dir / "A";
    std::vector<std::string> same = {a + sep, a + sep + sep, a + sep + ".", dir / "B" + sep + ".." + sep + "A"};
#ifdef _WIN32
    same.push_back(dir / "a");  // letters in another case
#else
    fs::create_directory_symlink(a, dir / "L");
    same.push_back(dir / "L");
#endif
    for (const std::string& spelled : same) EXPECT_TRUE(platform::SameFolder(a, spelled)) << spelled;
    EXPECT_FALSE(platform::SameFolder(a, dir / "B"));
    // Relative to the working directory.
    const fs::path before = fs::current_path();
    fs::current_path(dir.Path());
    EXPECT_TRUE(platform::SameFolder(std::string(".") + sep + "A", a));
    EXPECT_TRUE(platform::SameFolder("A", a));
    fs::current_path(before);
    // Folders that cannot be opened are their texts.
    EXPECT_TRUE(platform::SameFolder(dir / "gone" + sep, dir / "gone" + sep));
    EXPECT_FALSE(platform::SameFolder(dir / "gone" + sep, a + sep));

    platform::FileIdentity folder, file;
    WriteFileBytes(dir / "f", {1, 2, 3});
    EXPECT_FALSE(platform::FolderIdentity(dir / "f", folder)) << "a file is no folder";
    ASSERT_TRUE(platform::FileIdentityAt(dir / "f", file));
    EXPECT_TRUE(file.regular);
    EXPECT_EQ(file.size, 3u);
    platform::FileIdentity renamed;
    fs::rename(dir / "f", dir / "g");
    ASSERT_TRUE(platform::FileIdentityAt(dir / "g", renamed));
    EXPECT_EQ(renamed.file, file.file) << "a rename keeps the file ID";
    ASSERT_TRUE(platform::FileIdentityAt(a, folder));
    EXPECT_FALSE(folder.regular);

    // A pending file tells its temporary by the same identity.
    const uint8_t bytes[] = {4, 5};
    platform::PendingFile pending(dir / "h", {{bytes, 2}});
    platform::FileIdentity held, seen;
    ASSERT_TRUE(pending.Identify(held));
    EXPECT_EQ(held.size, 2u);
#ifndef _WIN32
    // Windows opens a held temporary for nobody else.
    ASSERT_TRUE(platform::FileIdentityAt(dir / pending.TemporaryName(), seen));
    EXPECT_EQ(seen.file, held.file);
#endif
    pending.Commit();
    EXPECT_FALSE(pending.Identify(held));
    ASSERT_TRUE(platform::FileIdentityAt(dir / "h", seen));
    EXPECT_EQ(seen.file, held.file) << "the frame in place is the temporary that was named";
}

#ifdef _WIN32
// A state file is saved hidden from its creation, and a frame is not:
// the rename keeps what the temporary was made with.
TEST(PendingFile, IsHiddenInPlaceOnlyWhenMadeHidden) {
    TempDir dir;
    const uint8_t byte[] = {1};
    platform::PendingFile(dir / "state", {{byte, 1}}, platform::PendingFile::Shown::Hidden).Commit();
    platform::PendingFile(dir / "frame", {{byte, 1}}).Commit();
    const DWORD state = GetFileAttributesA((dir / "state").c_str());
    const DWORD frame = GetFileAttributesA((dir / "frame").c_str());
    ASSERT_NE(state, INVALID_FILE_ATTRIBUTES);
    ASSERT_NE(frame, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(state & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(frame & FILE_ATTRIBUTE_HIDDEN, 0u);
}
#endif

TEST(FlushFolder, FlushesAFolderAndFailsForAMissingOne) {
    TempDir dir;
    const std::string sep(1, platform::kPathSeparator);
    EXPECT_NO_THROW(platform::FlushFolder(dir.Path()));
    EXPECT_NO_THROW(platform::FlushFolder(dir.Path() + sep));
    EXPECT_THROW(platform::FlushFolder(dir / "absent"), platform::FileError);
}

TEST(ReplaceFileContents, ReplacesWholeOrLeavesTheOldFile) {
    TempDir dir;
    const std::string target = dir / "00000001.bmp";
    WriteFileBytes(target, {9, 9, 9});
    const uint8_t head[] = {1, 2}, tail[] = {3};
    platform::ReplaceFileContents(target, {{head, 2}, {tail, 1}, {nullptr, 0}});
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(EntryCount(dir.Path()), 1u) << "no temporary file remains";

    // A read-only target is not replaced, as Windows refuses to.
#ifdef _WIN32
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
#else
    chmod(target.c_str(), 0444);
#endif
    EXPECT_THROW(platform::ReplaceFileContents(target, {{tail, 1}}), platform::FileError);
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(EntryCount(dir.Path()), 1u);

    // A folder that does not exist: nothing to create the file in.
    const std::string sep(1, platform::kPathSeparator);
    EXPECT_THROW(platform::ReplaceFileContents(dir / ("absent" + sep + "x.bmp"), {{tail, 1}}), platform::FileError);
}

// Another run reads the record at its start while this one replaces it:
// the replacement succeeds (where the system cannot replace an open file,
// once the reader has let go), and the reader reads the file it opened.
TEST(ReplaceFileContents, ReplacesAFileAnotherHandleIsReading) {
    TempDir dir;
    const std::string target = dir / ".zeft-run-00000009.txt";
    WriteFileBytes(target, {1, 2, 3});
    std::promise<void> opened;
    std::vector<uint8_t> seen;
    std::thread reader([&] {
        uint8_t bytes[4] = {};
        size_t count = 0;
#ifdef _WIN32
        // As the records are read: sharing reading, writing and deletion.
        HANDLE file = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        opened.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        DWORD read = 0;
        if (file != INVALID_HANDLE_VALUE && ReadFile(file, bytes, sizeof bytes, &read, nullptr)) count = read;
        CloseHandle(file);
#else
        const int file = open(target.c_str(), O_RDONLY);
        opened.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const ssize_t read = file >= 0 ? ::read(file, bytes, sizeof bytes) : -1;
        count = read > 0 ? static_cast<size_t>(read) : 0;
        close(file);
#endif
        seen.assign(bytes, bytes + count);
    });
    opened.get_future().wait();
    const uint8_t replacement[] = {7, 8};
    EXPECT_NO_THROW(platform::ReplaceFileContents(target, {{replacement, 2}}));
    reader.join();
    EXPECT_EQ(seen, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{7, 8}));
    EXPECT_EQ(EntryCount(dir.Path()), 1u) << "no temporary file remains";
}

}  // namespace

// One run per folder: a second holder is told the folder is busy until the
// first lets go, whichever folder text names it; a folder that is not
// there holds no lock and stops nobody.
TEST(FolderLock, HoldsAFolderForOneHolderAtATime) {
    TempDir dir;
    const std::string folder = dir / "frames";
    std::filesystem::create_directory(folder);
    platform::FolderLock first, second;
    EXPECT_EQ(first.TryLock(folder), platform::FolderLock::Result::Locked);
    EXPECT_EQ(second.TryLock(folder + platform::kPathSeparator + "."), platform::FolderLock::Result::Busy);
    std::thread([&] { EXPECT_EQ(second.TryLock(folder), platform::FolderLock::Result::Busy); }).join();
    first.Unlock();
    EXPECT_EQ(second.TryLock(folder), platform::FolderLock::Result::Locked);
    EXPECT_EQ(first.TryLock(dir / "missing"), platform::FolderLock::Result::Failed);
}

// Only what the system says is not there is gone: a name it cannot look
// at (too long for it) may still be there.
TEST(PathIsGone, OnlyWhatTheSystemSaysIsNotThere) {
    TempDir dir;
    WriteFileBytes(dir / "frame", {1});
    const std::string sep(1, platform::kPathSeparator);
    EXPECT_FALSE(platform::PathIsGone(dir / "frame"));
    EXPECT_TRUE(platform::PathIsGone(dir / "absent"));
    EXPECT_TRUE(platform::PathIsGone(dir / ("absent" + sep + "frame")));
    EXPECT_FALSE(platform::PathIsGone(dir / std::string(5000, 'x'))) << "cannot tell";
}
