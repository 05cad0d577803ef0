// A 128-bit digest of a file's bytes, taken as they pass through memory:
// the bytes a run writes in place, and the bytes it reads back there, tell
// an average it made from an original (which no look at the pixels can).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Digest128 {
    uint64_t high = 0, low = 0;

    bool operator==(const Digest128& other) const { return high == other.high && low == other.low; }
    bool operator!=(const Digest128& other) const { return !(*this == other); }
    // 32 small hexadecimal digits, the high half first.
    std::string Hex() const;
    // Only the spelling Hex writes.
    static bool FromHex(const std::string& text, Digest128& digest);
};

// XXH3, 128 bits: far faster than the disk, so a frame's digest costs a
// pass over memory it has just written or read.
class FrameDigest {
public:
    FrameDigest();
    ~FrameDigest();
    FrameDigest(const FrameDigest&) = delete;
    FrameDigest& operator=(const FrameDigest&) = delete;

    void Add(const void* data, size_t size);
    Digest128 Result() const;

private:
    void* state_;
};

// The digest of bytes in one piece.
Digest128 DigestOf(const void* data, size_t size);
