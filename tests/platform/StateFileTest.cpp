// Small state files read whole within a cap, on the platform's own file
// system (natively POSIX, under Wine Win32).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "platform/StateFile.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

TEST(ReadSmallFile, ReadsWithinTheCapAndNothingElse) {
    TempDir dir;
    WriteFileBytes(dir / "ten", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    WriteFileBytes(dir / "empty", {});
    fs::create_directory(dir / "folder");
    struct Case {
        const char* label;
        std::string path;
        size_t cap;
        platform::SmallFileRead read;
        std::string content;
    };
    const Case cases[] = {
        {"at the cap", dir / "ten", 10, platform::SmallFileRead::Read, "0123456789"},
        {"below the cap", dir / "ten", 64, platform::SmallFileRead::Read, "0123456789"},
        {"a cap no memory holds", dir / "ten", SIZE_MAX - 1, platform::SmallFileRead::Read, "0123456789"},
        {"one byte over", dir / "ten", 9, platform::SmallFileRead::TooLarge, ""},
        {"empty", dir / "empty", 4, platform::SmallFileRead::Read, ""},
        {"missing", dir / "absent", 4, platform::SmallFileRead::Missing, ""},
        {"a folder", dir / "folder", 4, platform::SmallFileRead::Unreadable, ""},
        {"NUL in the path", std::string(dir / "ten") + std::string(1, '\0'), 64, platform::SmallFileRead::Unreadable, ""},
        {"empty path", "", 4, platform::SmallFileRead::Unreadable, ""},
    };
    for (const Case& c : cases) {
        std::string content = "left over";
        EXPECT_EQ(platform::ReadSmallFile(c.path, c.cap, content), c.read) << c.label;
        EXPECT_EQ(content, c.content) << c.label;
    }
}

#ifndef _WIN32
// A name in a folder of frames may be a pipe: reading it must not wait for a writer.
TEST(ReadSmallFile, DoesNotWaitOnAPipe) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string content;
    EXPECT_EQ(platform::ReadSmallFile(dir / "fifo", 64, content), platform::SmallFileRead::Unreadable);
}
#endif

// An append lands after the bytes the caller knows of, durably; a file that
// holds other than those (another wrote it), or none, is left as it is.
TEST(AppendToFile, AppendsOnlyAfterWhatTheCallerKnows) {
    TempDir dir;
    WriteFileBytes(dir / "journal", {'a', '\n'});
    EXPECT_TRUE(platform::AppendToFile(dir / "journal", 2, "b\n"));
    EXPECT_TRUE(platform::AppendToFile(dir / "journal", 4, ""));
    EXPECT_EQ(ReadFileBytes(dir / "journal"), (std::vector<uint8_t>{'a', '\n', 'b', '\n'}));
    EXPECT_FALSE(platform::AppendToFile(dir / "journal", 2, "c\n")) << "the file holds more than the caller knows";
    EXPECT_EQ(ReadFileBytes(dir / "journal").size(), 4u);
    EXPECT_FALSE(platform::AppendToFile(dir / "absent", 0, "c\n"));
    EXPECT_FALSE(fs::exists(dir / "absent"));
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(platform::AppendToFile(dir / "folder", 0, "c\n"));
}

TEST(RemoveFile, RemovesAndTakesAMissingFileAsRemoved) {
    TempDir dir;
    WriteFileBytes(dir / "state", {'x'});
    EXPECT_TRUE(platform::RemoveFile(dir / "state"));
    EXPECT_FALSE(fs::exists(dir / "state"));
    EXPECT_TRUE(platform::RemoveFile(dir / "state"));
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(platform::RemoveFile(dir / "folder"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

}  // namespace
