// Headers that claim sizes beyond any memory, or beyond the file, with the
// process's address space capped: an unchecked size would crash, hang or
// take the memory; every one must be a clean load failure, and a job given
// such a frame ends with the load step's message.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

// A cap on the address space needs setrlimit, and the sanitizers reserve
// terabytes of it, so no cap can apply under them.
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEFT_NO_ADDRESS_CAP "capping the address space needs setrlimit and a build without sanitizers"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEFT_NO_ADDRESS_CAP "the sanitizers reserve terabytes of address space; no cap can apply"
#endif
#endif

#ifndef ZEFT_NO_ADDRESS_CAP
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "core/PathText.h"
#include "faults/JobRun.h"
#include "framework/TBitmap.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

#ifndef ZEFT_NO_ADDRESS_CAP
using Bytes = std::vector<uint8_t>;

using namespace BmpField;
constexpr uint64_t kCapHeadroom = uint64_t(256) << 20;

Bytes Patched(Bytes bytes, std::initializer_list<std::pair<size_t, uint32_t>> fields) {
    for (const auto& [offset, value] : fields) SetLe32(bytes, offset, value);
    return bytes;
}

// A header whose pixel buffer lies just within the default limit: more than
// the capped address space can give, so only the allocation can refuse it.
Bytes JustWithinTheLimit(const Bytes& small) {
    const uint32_t width = 16384;  // 49152 bytes a row
    const uint64_t rows = TBitmap::MaxPixelBytes() / (uint64_t(width) * 3);
    return Patched(small, {{kWidth, width}, {kHeight, static_cast<uint32_t>(rows)}});
}

struct Case {
    const char* name;
    Bytes file;
};

std::vector<Case> Cases() {
    const Bytes small = BuildBmp(BmpLayout());  // 1 x 1, 24 bits
    BmpLayout core;
    core.headerSize = 12;
    Bytes coreMax = BuildBmp(core);
    coreMax[18] = coreMax[19] = coreMax[20] = coreMax[21] = 0xFF;  // 65535 x 65535
    return {
        {"width x height beyond 32 bits", Patched(small, {{kWidth, 65536}, {kHeight, 65536}})},
        {"stride x height near 64 bits", Patched(small, {{kWidth, 0x7FFFFFFF}, {kHeight, 0x7FFFFFFF}})},
        {"top-down, largest width and height", Patched(small, {{kWidth, 0x7FFFFFFF}, {kHeight, 0x80000001u}})},
        {"height -2147483648", Patched(small, {{kHeight, 0x80000000u}})},
        {"OS/2 core header, 65535 x 65535", coreMax},
        {"pixel data offset beyond the file", Patched(small, {{kOffBits, 0xFFFFFFFF}})},
        {"info header size 0xFFFFFFFF", Patched(small, {{kInfoSize, 0xFFFFFFFF}})},
        {"colour count 0xFFFFFFFF", Patched(small, {{kClrUsed, 0xFFFFFFFF}})},
        {"colour table of exactly 4 GiB", Patched(small, {{kClrUsed, 0x40000000}})},
        {"pixel buffer just within the limit", JustWithinTheLimit(small)},
    };
}

std::string CasePath(const TempDir& dir, size_t index) {
    return dir / ("case" + std::to_string(index) + ".bmp");
}

uint64_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Runs in a child process with its address space capped; the exit code
// tells the parent whether every case failed cleanly.
[[noreturn]] void LoadUnderCap(const std::vector<Case>& cases, const TempDir& dir) {
    alarm(120);  // a hang ends the child with SIGALRM
    rlimit cap;
    cap.rlim_cur = cap.rlim_max = AddressSpaceInUse() + kCapHeadroom;
    setrlimit(RLIMIT_AS, &cap);
    int failures = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        TBitmap bytes, file;
        for (auto [image, how] : {std::pair{&bytes, "from bytes"}, std::pair{&file, "from a file"}}) {
            try {
                if (image == &bytes) image->LoadFromBytes(c.file.data(), c.file.size());
                else image->LoadFromFile(CasePath(dir, i));
                std::fprintf(stderr, "%s, %s: loaded\n", c.name, how);
                ++failures;
            } catch (const EBitmapError&) {
            }
        }
    }
    FakeWindow window(dir / "a", dir / "b", dir / "out", "0", "0");
    window.Run();
    if (window.message != "エラー\n元１のファイルが開けません") {
        std::fprintf(stderr, "job ended with: %s\n", window.message.c_str());
        ++failures;
    }
    std::fflush(stderr);
    _exit(failures == 0 ? 0 : 1);
}
#endif

TEST(HugeHeaderTest, ClaimsBeyondMemoryOrTheFileFailCleanlyWithTheAddressSpaceCapped) {
#ifdef ZEFT_NO_ADDRESS_CAP
    GTEST_SKIP() << ZEFT_NO_ADDRESS_CAP;
#else
    TempDir dir;
    const std::vector<Case> cases = Cases();
    for (size_t i = 0; i < cases.size(); ++i) WriteFileBytes(CasePath(dir, i), cases[i].file);
    for (const char* folder : {"a", "b", "out"}) fs::create_directory(dir / folder);
    WriteFileBytes(dir / ("a/" + FrameFileName(0)), cases.back().file);
    WriteFileBytes(dir / ("b/" + FrameFileName(0)), BuildBmp(BmpLayout()));
    EXPECT_EXIT(LoadUnderCap(cases, dir), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
