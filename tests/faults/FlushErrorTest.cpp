// Flushes that fail: a disk that takes the writes into its cache and reports
// the error only when asked to put them on the medium. A save whose data
// cannot be flushed is a failed save, with the old file kept and no
// temporary left; a folder that cannot be flushed counts no frame.
//
// The error is made at the system call: in a child process a seccomp filter
// fails every fdatasync (a file's data) or every fsync (a folder) with EIO.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#if defined(__linux__) && defined(__x86_64__)
#define ZEFT_FLUSH_ERRORS 1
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
#include "platform/PendingFile.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

#ifdef ZEFT_FLUSH_ERRORS
const char kCannotWrite[] = "エラー\nファイルが書き込めません";

// Every call of syscall by this thread and the threads it starts from then on fails with EIO.
bool FailEvery(uint32_t syscall) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, syscall, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Reports in the child; the parent sees only the exit status and stderr.
struct Checks {
    int failures = 0;
    void operator()(bool ok, const std::string& what) {
        if (ok) return;
        std::fprintf(stderr, "%s\n", what.c_str());
        ++failures;
    }
};

[[noreturn]] void WithFailing(uint32_t syscall, const std::function<void(Checks&)>& body) {
    alarm(60);
    if (!FailEvery(syscall)) {
        std::fprintf(stderr, "cannot install the seccomp filter\n");
        _exit(2);
    }
    Checks check;
    body(check);
    std::fflush(stderr);
    _exit(check.failures == 0 ? 0 : 1);
}

template <class Call>
bool ThrowsFileError(Call call) {
    try {
        call();
    } catch (const platform::FileError&) {
        return true;
    }
    return false;
}
#endif

TEST(FlushErrorTest, FileWhoseDataCannotBeFlushedIsNotSaved) {
#ifndef ZEFT_FLUSH_ERRORS
    GTEST_SKIP() << "flush errors are made with a seccomp filter, on Linux x86-64 only";
#else
    TempDir dir;
    const std::string target = dir / FrameFileName(0);
    const std::vector<uint8_t> earlier{9, 9, 9};
    WriteFileBytes(target, earlier);
    EXPECT_EXIT(WithFailing(__NR_fdatasync,
                            [&](Checks& check) {
                                const uint8_t data[] = {1, 2, 3, 4};
                                check(ThrowsFileError([&] { platform::PendingFile(target, {{data, 4}}).Commit(); }),
                                      "a save whose flush failed did not fail");
                                check(ReadFileBytes(target) == earlier, "the earlier file changed");
                                check(Names(dir.Path()) == std::set<std::string>{FrameFileName(0)},
                                      "a temporary was left behind");
                            }),
                ::testing::ExitedWithCode(0), "");
#endif
}

TEST(FlushErrorTest, FolderThatCannotBeFlushedFails) {
#ifndef ZEFT_FLUSH_ERRORS
    GTEST_SKIP() << "flush errors are made with a seccomp filter, on Linux x86-64 only";
#else
    TempDir dir;
    EXPECT_EXIT(WithFailing(__NR_fsync,
                            [&](Checks& check) {
                                check(ThrowsFileError([&] { platform::FlushFolder(dir.Path()); }),
                                      "a folder whose flush failed did not fail");
                            }),
                ::testing::ExitedWithCode(0), "");
#endif
}

// The job: a frame whose data cannot be flushed ends the run with the save
// step's message and the frame it would have replaced stays as it was; a
// folder that cannot be flushed ends it the same way before the frames it
// holds are counted. Neither leaves a temporary behind.
TEST(FlushErrorTest, FlushThatFailsEndsTheRunBeforeTheFrameIsCounted) {
#ifndef ZEFT_FLUSH_ERRORS
    GTEST_SKIP() << "flush errors are made with a seccomp filter, on Linux x86-64 only";
#else
    struct Case {
        const char* what;
        uint32_t syscall;
        bool earlierKept;  // the rename has not happened
    } cases[] = {
        {"frame data", __NR_fdatasync, true},
        {"folder", __NR_fsync, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const char* folder : {"a", "b", "out"}) fs::create_directory(dir / folder);
        for (int n = 0; n < 3; ++n) {
            WriteFileBytes(dir / ("a/" + FrameFileName(n)), BuildBmp(PatternFrame(16, 8, n)));
            WriteFileBytes(dir / ("b/" + FrameFileName(n)), BuildBmp(PatternFrame(16, 8, n, 1)));
        }
        const std::vector<uint8_t> earlier = BuildBmp(PatternFrame(16, 8, 7));
        WriteFileBytes(dir / ("out/" + FrameFileName(0)), earlier);
        EXPECT_EXIT(WithFailing(c.syscall,
                                [&](Checks& check) {
                                    FakeWindow window(dir / "a", dir / "b", dir / "out", "0", "2");
                                    window.Run();
                                    check(window.message == kCannotWrite, "ended with: " + window.message);
                                    check(window.Field(TJobField::Edit3) == "0", "a frame was counted");
                                    // A group renamed before its folder flush failed stays as
                                    // renamed, uncounted; no temporary may stay.
                                    const std::set<std::string> names = Names(dir / "out");
                                    check(c.earlierKept ? names == std::set<std::string>{FrameFileName(0)}
                                                        : names.count(FrameFileName(0)) == 1 &&
                                                              std::all_of(names.begin(), names.end(),
                                                                          [](const std::string& name) {
                                                                              return name[0] != '~';
                                                                          }),
                                          "output other than the frames");
                                    if (c.earlierKept)
                                        check(ReadFileBytes(dir / ("out/" + FrameFileName(0))) == earlier,
                                              "the earlier frame 0 changed");
                                }),
                    ::testing::ExitedWithCode(0), "");
    }
#endif
}

}  // namespace
