// Folder texts near and beyond the platform's path limit (Windows: MAX_PATH
// for the ANSI calls; Linux: PATH_MAX, and NAME_MAX for one component). A
// frame path that fits works; one too long ends the run with its step's
// message, however long the text.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/PathText.h"
#include "faults/JobRun.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace {

const char kNormalEnd[] = "正常終了";
const char kSource1Missing[] = "エラー\n元１のディレクトリが見つかりません";
const char kSource1Unreadable[] = "エラー\n元１のファイルが開けません";
const char kSource2Unreadable[] = "エラー\n元２のファイルが開けません";
const char kCannotWrite[] = "エラー\nファイルが書き込めません";
const char kSep = platform::kPathSeparator;

#ifdef _WIN32
constexpr size_t kPathLimit = MAX_PATH;  // bytes with the terminating zero
constexpr size_t kNameLimit = 255;
#else
constexpr size_t kPathLimit = PATH_MAX;
constexpr size_t kNameLimit = NAME_MAX;
#endif
const size_t kFrameNameBytes = 1 + FrameFileName(0).size();  // separator and name
const size_t kLongestPath = kPathLimit - 1;
// Two bytes beyond: Wine's ANSI calls take one byte more than Windows'.
const size_t kTooLongPath = kLongestPath + 2;

// The platform's own calls, which reach paths the ANSI calls (or the
// path-based POSIX calls) refuse, so that the files really are there.
#ifdef _WIN32
std::wstring Extended(const std::string& path) {
    return L"\\\\?\\" + std::wstring(path.begin(), path.end());  // ASCII paths only
}

void MakeFolder(const std::string& path) {
    if (!CreateDirectoryW(Extended(path).c_str(), nullptr)) throw std::runtime_error("cannot create " + path);
}

void PutFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(Extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    bool ok = file != INVALID_HANDLE_VALUE &&
              WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!ok) throw std::runtime_error("cannot write " + path);
}
#else
// One level at a time from an open parent, so no call sees the whole path.
int OpenFolder(const std::string& path) {
    int fd = open("/", O_RDONLY | O_DIRECTORY);
    size_t start = 1;
    while (fd >= 0 && start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        int next = openat(fd, path.substr(start, end - start).c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        start = end + 1;
    }
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
}

std::string Parent(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

std::string LastName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

void MakeFolder(const std::string& path) {
    int parent = OpenFolder(Parent(path));
    int made = mkdirat(parent, LastName(path).c_str(), 0777);
    close(parent);
    if (made != 0) throw std::runtime_error("cannot create " + path);
}

void PutFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    int parent = OpenFolder(Parent(path));
    int fd = openat(parent, LastName(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    close(parent);
    bool ok = fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0) close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path);
}
#endif

// A folder of exactly length bytes under base, built of components of at
// most 200 bytes.
std::string LongFolder(const std::string& base, size_t length) {
    std::string path = base;
    while (path.size() < length) {
        size_t room = length - path.size() - 1;
        // Never leave a last piece too short to be a name.
        size_t part = room > 200 ? std::min<size_t>(150, room - 1) : room;
        path += kSep + std::string(part, 'd');
        MakeFolder(path);
    }
    if (path.size() != length) throw std::runtime_error("base folder is too long");
    return path;
}

std::vector<std::string> Contents(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(PathLengthTest, FramePathAtTheLimitWorksAndBeyondItFailsWithItsStepMessage) {
    enum Field { kSource1, kSource2, kDestination };
    struct Case {
        const char* name;
        Field field;
        size_t framePath;  // length of that field's frame path
        const char* message;
    } cases[] = {
        {"source 1 frame path at the limit", kSource1, kLongestPath, kNormalEnd},
        {"source 2 frame path at the limit", kSource2, kLongestPath, kNormalEnd},
        {"source 1 frame path beyond the limit", kSource1, kTooLongPath, kSource1Unreadable},
        {"source 2 frame path beyond the limit", kSource2, kTooLongPath, kSource2Unreadable},
        {"destination frame path at the limit", kDestination, kLongestPath, kNormalEnd},
        {"destination frame path beyond the limit", kDestination, kTooLongPath, kCannotWrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string folders[3] = {dir / "a", dir / "b", dir / "out"};
        for (const std::string& folder : folders) MakeFolder(folder);
        folders[c.field] = LongFolder(folders[c.field], c.framePath - kFrameNameBytes);
        for (Field source : {kSource1, kSource2})
            PutFile(folders[source] + kSep + FrameFileName(0), BuildBmp(PatternFrame(2, 2, source)));

        FakeWindow window(folders[kSource1], folders[kSource2], folders[kDestination], "0", "0");
        window.Run();
        EXPECT_EQ(window.message, c.message);
        const bool saved = c.message == kNormalEnd;
        EXPECT_EQ(window.Field(TJobField::Edit3), saved ? "1" : "0");
        const std::vector<std::string> outputs = saved ? std::vector<std::string>{FrameFileName(0)}
                                                       : std::vector<std::string>{};
        EXPECT_EQ(Contents(folders[kDestination]), outputs);
    }
}

// Texts no folder can have: one name beyond the name limit, a path far
// beyond the path limit, and one of a megabyte. Nothing of them may be copied
// into a fixed buffer.
TEST(PathLengthTest, FolderTextsBeyondEveryLimitAreMissingFolders) {
    TempDir dir;
    MakeFolder(dir / "b");
    MakeFolder(dir / "out");
    const std::string texts[] = {
        dir / std::string(kNameLimit + 1, 'n'),
        dir / std::string(3 * kPathLimit, 'p'),
        dir / std::string(1 << 20, 'm'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        FakeWindow window(text, dir / "b", dir / "out", "0", "0");
        window.Run();
        EXPECT_EQ(window.message, kSource1Missing);
    }
}

}  // namespace
