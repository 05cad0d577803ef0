// Whether a folder lies on a share, on the platform's own file systems
// (natively POSIX, under Wine Win32).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Machine.h"
#include "support/TempDir.h"

namespace {

struct FolderCase {
    const char* label;
    std::string folder;
    bool network;
};

void ExpectDetected(const FolderCase& c) {
    EXPECT_EQ(platform::IsNetworkFolder(c.folder), c.network) << c.label << ": " << c.folder;
}

TEST(IsNetworkFolder, LocalFoldersAndNamesThatCannotBeAShare) {
    TempDir dir;
    const FolderCase cases[] = {
        {"a local folder", dir.Path(), false},
        {"a missing folder", dir / "absent", false},
        {"an empty text", "", false},
        {"NUL in the text", dir.Path() + std::string(1, '\0') + "x", false},
#ifdef _WIN32
        {"a local folder in the long form", "\\\\?\\" + dir.Path(), false},
#else
        {"the root", "/", false},
        {"a memory file system", "/dev/shm", false},
        {"the process file system", "/proc/self", false},
#endif
    };
    for (const FolderCase& c : cases) ExpectDetected(c);
}

#ifdef _WIN32
// A UNC name is a share by its form: no server is asked, and none need exist.
TEST(IsNetworkFolder, UncNamesAreShares) {
    const FolderCase cases[] = {
        {"a share", "\\\\server\\share\\frames", true},
        {"a share's root", "\\\\server\\share\\", true},
        {"a share in the long form", "\\\\?\\UNC\\server\\share\\frames", true},
        {"the long form, lower case", "\\\\?\\unc\\server\\share", true},
    };
    for (const FolderCase& c : cases) ExpectDetected(c);
}
#endif

// A folder on a real network file system (an sshfs or SMB mount of the
// share model, an NFS or CIFS mount) given by its path. Under Wine a
// drive on a FUSE mount is a fixed disk as Wine reports it: give only
// kernel NFS or SMB mounts there.
TEST(IsNetworkFolder, AFolderOnAShare) {
    const char* folder = std::getenv("ZEFT_NETWORK_FOLDER");
    if (folder == nullptr || *folder == '\0')
        GTEST_SKIP() << "no share here: set ZEFT_NETWORK_FOLDER to a folder on a mounted share "
                        "(sshfs, smbnetfs, NFS, CIFS) to test one";
    ExpectDetected({"the folder given", folder, true});
    ExpectDetected({"a folder below it", std::string(folder) + "/.", true});
}

}  // namespace
