// A source whose headers read but whose pixel rows fail to read (a disk
// error in the middle of the file): the run ends with that source's message
// after the frames before it, and nothing of the failed frame is saved.
//
// The error is made at the system call: in a child process a seccomp filter
// fails every pread() at or beyond 4 KiB with EIO. Frame 1 of the failing
// source keeps its pixel data at 8 KiB, everything else lies below 4 KiB.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#if defined(__linux__) && defined(__x86_64__)
#define ZEFT_READ_ERRORS 1
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#endif

#include "core/PathText.h"
#include "faults/JobRun.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

#ifdef ZEFT_READ_ERRORS
constexpr uint32_t kFailFrom = 4096;

// Every pread64 of this thread and the threads it starts from then on fails
// with EIO at offsets of kFailFrom and beyond.
bool FailReadsBeyond4KiB() {
    const uint32_t eio = SECCOMP_RET_ERRNO | EIO;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pread64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The offset is the fourth argument: its high word, then its low word.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[3]) + 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, eio),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[3])),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kFailFrom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, eio),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A 32 x 30 frame (2880 pixel bytes) with its pixel data at pixelOffset.
std::vector<uint8_t> FrameAt(uint32_t pixelOffset, int n) {
    std::vector<uint8_t> file = BuildBmp(PatternFrame(32, 30, n));
    const uint32_t offset = Le32(file, BmpField::kOffBits);
    file.insert(file.begin() + offset, pixelOffset - offset, 0);
    SetLe32(file, BmpField::kOffBits, pixelOffset);
    return file;
}

[[noreturn]] void RunWithReadErrors(const TempDir& dir, const char* message) {
    alarm(60);
    if (!FailReadsBeyond4KiB()) {
        std::fprintf(stderr, "cannot install the seccomp filter\n");
        _exit(2);
    }
    FakeWindow window(dir / "a", dir / "b", dir / "out", "0", "2");
    window.Run();
    int failures = 0;
    auto check = [&](bool ok, const std::string& what) {
        if (ok) return;
        std::fprintf(stderr, "%s\n", what.c_str());
        ++failures;
    };
    check(window.message == message, "ended with: " + window.message);
    check(window.Field(TJobField::Edit3) == "1", "Edit3 does not show the failed frame");
    check(Outputs(dir / "out") == std::set<std::string>{FrameFileName(0)}, "output other than frame 0's");
    std::fflush(stderr);
    _exit(failures == 0 ? 0 : 1);
}
#endif

TEST(ReadErrorTest, RowsThatFailToReadEndTheRunWithTheirSourcesMessage) {
#ifndef ZEFT_READ_ERRORS
    GTEST_SKIP() << "read errors are made with a seccomp filter, on Linux x86-64 only";
#else
    struct Case {
        const char* folder;  // whose frame 1 fails to read its rows
        const char* message;
    } cases[] = {
        {"a", "エラー\n元１のファイルが開けません"},
        {"b", "エラー\n元２のファイルが開けません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        TempDir dir;
        for (const char* folder : {"a", "b", "out"}) fs::create_directory(dir / folder);
        for (const char* folder : {"a", "b"}) {
            for (int n = 0; n < 3; ++n) {
                const bool failing = n == 1 && std::string(folder) == c.folder;
                WriteFileBytes(dir / (std::string(folder) + "/" + FrameFileName(n)), FrameAt(failing ? 8192 : 54, n));
            }
        }
        EXPECT_EXIT(RunWithReadErrors(dir, c.message), ::testing::ExitedWithCode(0), "");
    }
#endif
}

}  // namespace
