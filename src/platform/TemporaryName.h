// The name of the temporary file a save writes before renaming it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// "~zf" and five base-32 digits, ".tmp": never longer than a frame's own name
// ("00000000.bmp", 12 bytes), so a destination whose frame path fits the
// platform's limit fits its temporary too; and marked as this program's own,
// so that a later run can tell the temporaries a cut left behind from a
// user's files. The digits vary with the process and the attempt; a clash
// with an existing file is retried by the caller.
inline std::string TemporaryFileName(uint32_t processId) {
    static std::atomic<uint32_t> counter{0};
    uint32_t mixed = (processId * 2654435761u) ^ (counter++ * 40503u) ^ (processId >> 16);
    std::string name = "~zf";
    for (int digit = 0; digit < 5; ++digit, mixed >>= 5) name += "0123456789abcdefghijklmnopqrstuv"[mixed & 31];
    return name + ".tmp";
}

// Whether name is one TemporaryFileName gives (letters in any case when ignoreCase).
inline bool IsTemporaryFileName(const char* name, size_t length, bool ignoreCase) {
    if (length != 12) return false;
    const auto lower = [&](char c) { return ignoreCase && c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const char* pattern = "~zf?????.tmp";
    for (size_t i = 0; i < length; ++i) {
        const char c = lower(name[i]);
        if (pattern[i] != '?' ? c != pattern[i] : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'v'))) return false;
    }
    return true;
}

constexpr int kTemporaryNameAttempts = 64;

}  // namespace platform
