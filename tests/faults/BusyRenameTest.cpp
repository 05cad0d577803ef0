// A share whose client refuses to rename or remove a file while it is open
// (smbnetfs, through libsmbclient, answers EBUSY): saves still succeed, byte
// for byte, and neither they nor the frames a run discards leave a
// temporary behind.
//
// The client is modelled in a child process: a seccomp filter hands every
// rename and removal to a thread started before it, which refuses it with
// EBUSY while the process holds the file open and lets it go otherwise.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#if defined(__linux__) && defined(__x86_64__)
#define ZEFT_BUSY_RENAMES 1
#include <dirent.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <thread>
#endif

#include "core/PathText.h"
#include "faults/JobRun.h"
#include "platform/PendingFile.h"
#include "support/FrameSequence.h"
#include "support/TempDir.h"

namespace {

#ifdef ZEFT_BUSY_RENAMES
std::atomic<int> refused{0};
std::atomic<int> listener{-1};  // the filter's, -2 when it could not be made

// Whether this process holds the file at path open.
bool HeldOpen(const char* path) {
    struct stat named;
    if (stat(path, &named) != 0) return false;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return false;
    bool held = false;
    // Each open file through its link in /proc, not fstat of the number: the
    // numbers belong to the other threads, and ThreadSanitizer would take
    // the look for a race with their opens and closes.
    const std::string links = "/proc/self/fd/";
    while (dirent* entry = readdir(fds)) {
        struct stat open;
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(fds) &&
            stat((links + entry->d_name).c_str(), &open) == 0 && open.st_dev == named.st_dev &&
            open.st_ino == named.st_ino)
            held = true;
    }
    closedir(fds);
    return held;
}

// Answers the renames and removals of the filtered threads. The process is
// the same, so the path is read where the caller holds it.
void AnswerCalls(int listener) {
    for (;;) {
        seccomp_notif request{};
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
            if (errno == EINTR) continue;
            return;
        }
        // renameat, renameat2, unlinkat: (dirfd, path, ...)
        const bool relative = request.data.nr != __NR_rename && request.data.nr != __NR_unlink;
        const char* from = reinterpret_cast<const char*>(request.data.args[relative ? 1 : 0]);
        seccomp_notif_resp response{};
        response.id = request.id;
        if (HeldOpen(from)) {
            response.error = -EBUSY;
            ++refused;
        } else {
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        }
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }
}

// From then on this thread and the threads it starts rename and remove as on such a share.
bool RenameAsOnTheShare() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unlink, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unlinkat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // The answering thread starts first, so that the filter does not hold it.
    std::thread([] {
        int fd;
        while ((fd = listener.load()) == -1) std::this_thread::yield();
        if (fd >= 0) AnswerCalls(fd);
    }).detach();
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return listener = -2, false;
    const long fd = syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    listener = fd >= 0 ? static_cast<int>(fd) : -2;
    return fd >= 0;
}

struct Checks {
    int failures = 0;
    void operator()(bool ok, const std::string& what) {
        if (ok) return;
        std::fprintf(stderr, "%s\n", what.c_str());
        ++failures;
    }
};

[[noreturn]] void OnTheShare(const std::function<void(Checks&)>& body) {
    alarm(60);
    if (!RenameAsOnTheShare()) {
        std::fprintf(stderr, "cannot install the seccomp filter\n");
        _exit(2);
    }
    Checks check;
    body(check);
    check(refused > 0, "no call was refused: the model did not act");
    std::fflush(stderr);
    _exit(check.failures == 0 ? 0 : 1);
}
#endif

TEST(BusyRenameTest, SavesWhereAnOpenFileCannotBeRenamed) {
#ifndef ZEFT_BUSY_RENAMES
    GTEST_SKIP() << "the share's client is modelled with a seccomp filter, on Linux x86-64 only";
#else
    TempDir dir;
    const std::string target = dir / FrameFileName(0);
    const std::string record = dir / ".record";
    WriteFileBytes(target, std::vector<uint8_t>{9, 9, 9});
    WriteFileBytes(record, std::vector<uint8_t>{9});
    WriteFileBytes(dir / "~zf00000.tmp", std::vector<uint8_t>{9});  // a run's leftover
    EXPECT_EXIT(OnTheShare([&](Checks& check) {
                    const std::vector<uint8_t> frame{1, 2, 3, 4}, text{5, 6};
                    check(platform::RemoveLeftoverTemporaries(dir.Path() + platform::kPathSeparator) == 1,
                          "the leftover temporary was not removed");
                    try {
                        platform::PendingFile(target, {{frame.data(), frame.size()}}).Commit();
                        platform::ReplaceFileContents(record, {{text.data(), text.size()}});
                        platform::PendingFile(dir / FrameFileName(1), {{frame.data(), frame.size()}}).Discard();
                        platform::PendingFile(dir / FrameFileName(2), {{frame.data(), frame.size()}}).Flush();
                    } catch (const platform::FileError& error) {
                        check(false, std::string("a save failed: ") + error.what());
                    }
                    check(ReadFileBytes(target) == frame, "the frame is not the one saved");
                    check(ReadFileBytes(record) == text, "the record is not the one saved");
                    check(Names(dir.Path()) == std::set<std::string>{FrameFileName(0), ".record"},
                          "a temporary was left behind");
                }),
                ::testing::ExitedWithCode(0), "");
#endif
}

// The job on such a share: every frame saved, byte for byte, and nothing
// else left in the destination; a run that fails at a frame keeps the frames
// below it and discards, without a trace, those written ahead above it.
TEST(BusyRenameTest, RunSavesEveryFrameWhereAnOpenFileCannotBeRenamed) {
#ifndef ZEFT_BUSY_RENAMES
    GTEST_SKIP() << "the share's client is modelled with a seccomp filter, on Linux x86-64 only";
#else
    struct Case {
        const char* what;
        int32_t missingInSource2;  // -1: none
        const char* message;
        int32_t lastSaved;
    } cases[] = {
        {"whole range", -1, "正常終了", 7},
        {"frame 3 missing in source 2", 3, "エラー\n元２のファイルが開けません", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteSequence(dir / "a", 1, 0, 7);
        WriteSequence(dir / "b", 2, 0, 7);
        if (c.missingInSource2 >= 0) std::filesystem::remove(dir / ("b/" + FrameFileName(c.missingInSource2)));
        std::filesystem::create_directory(dir / "out");
        EXPECT_EXIT(OnTheShare([&](Checks& check) {
                        FakeWindow window(dir / "a", dir / "b", dir / "out", "0", "7");
                        window.Run();
                        check(window.message == c.message, "ended with: " + window.message);
                        std::set<std::string> frames;
                        for (int32_t n = 0; n <= c.lastSaved; ++n) {
                            frames.insert(FrameFileName(n));
                            check(ReadFrame(dir / "out", n) == AveragedFrame(0, n),
                                  "frame " + std::to_string(n) + " is not the average");
                        }
                        check(Outputs(dir / "out") == frames, "more in the destination than the frames");
                    }),
                    ::testing::ExitedWithCode(0), "");
    }
#endif
}

}  // namespace
