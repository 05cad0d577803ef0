// Source frames that exist but cannot be read: a folder or a FIFO under the
// frame's name, a file held open for writing by someone else. The run ends
// with the load step's message after the frames before it, and no file
// changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "core/PathText.h"
#include "faults/JobRun.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const char kSource1Unreadable[] = "エラー\n元１のファイルが開けません";
const char kSource2Unreadable[] = "エラー\n元２のファイルが開けません";
const std::string kSep(1, platform::kPathSeparator);

// Makes the frame at path unreadable; what it returns is held during the run.
using Spoil = std::shared_ptr<void> (*)(const std::string& path);

std::shared_ptr<void> FolderInstead(const std::string& path) {
    fs::remove(path);
    fs::create_directory(path);
    return nullptr;
}

#ifdef _WIN32
// A writer that lets others read and write: the loader, which lets others
// read only, cannot open the file while this handle is open.
std::shared_ptr<void> OpenForWriting(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path + " for writing");
    return std::shared_ptr<void>(file, [](void* handle) { CloseHandle(handle); });
}
#else
std::shared_ptr<void> FifoInstead(const std::string& path) {
    fs::remove(path);
    if (mkfifo(path.c_str(), 0666) != 0) throw std::runtime_error("cannot make a FIFO at " + path);
    return nullptr;
}
#endif

TEST(LoadFaultTest, UnreadableFrameEndsTheRunWithItsStepMessage) {
    struct Case {
        const char* name;
        const char* folder;  // whose frame 1 is spoilt
        Spoil spoil;
        const char* message;
    } cases[] = {
        {"source 1 frame is a folder", "a", FolderInstead, kSource1Unreadable},
        {"source 2 frame is a folder", "b", FolderInstead, kSource2Unreadable},
#ifdef _WIN32
        {"source 1 frame open for writing elsewhere", "a", OpenForWriting, kSource1Unreadable},
        {"source 2 frame open for writing elsewhere", "b", OpenForWriting, kSource2Unreadable},
#else
        {"source 2 frame is a FIFO", "b", FifoInstead, kSource2Unreadable},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::map<std::string, std::vector<uint8_t>> sources;
        for (const char* folder : {"a", "b"}) {
            fs::create_directory(dir / folder);
            for (int n = 0; n < 3; ++n) {
                const std::string path = dir / (folder + kSep + FrameFileName(n));
                WriteFileBytes(path, BuildBmp(PatternFrame(3, 2, n)));
                sources[path] = ReadFileBytes(path);
            }
        }
        fs::create_directory(dir / "out");
        const std::string spoilt = dir / (c.folder + kSep + FrameFileName(1));
        std::shared_ptr<void> held = c.spoil(spoilt);
        if (!held) sources.erase(spoilt);

        FakeWindow window(dir / "a", dir / "b", dir / "out", "0", "2");
        window.Run();
        held.reset();

        EXPECT_EQ(window.message, c.message);
        EXPECT_EQ(window.Field(TJobField::Edit3), "1");
        EXPECT_EQ(Outputs(dir / "out"), std::set<std::string>{FrameFileName(0)});
        for (const auto& [path, bytes] : sources) EXPECT_EQ(ReadFileBytes(path), bytes) << path;
    }
}

}  // namespace
