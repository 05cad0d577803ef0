// The name of the temporary file a save writes before renaming it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// Never longer than a frame's own name ("00000000.bmp", 12 bytes), so a
// destination whose frame path fits the platform's limit fits its temporary
// too. The name varies with the process and the attempt; a clash with an
// existing file is retried by the caller.
inline std::string TemporaryFileName(uint32_t processId) {
    static std::atomic<uint32_t> counter{0};
    uint32_t mixed = (processId * 2654435761u) ^ (counter++ * 40503u);
    char name[16];
    std::snprintf(name, sizeof name, "~%07x.tmp", static_cast<unsigned>(mixed & 0xFFFFFFFu));
    return name;
}

constexpr int kTemporaryNameAttempts = 64;

}  // namespace platform
