/*
 * Hashes bytes with XXH3, piece by piece through FrameDigest or at once through DigestOf, and
 * converts the result to and from text. The same bytes give the same digest either way, however
 * Add splits them.
 */
#include "FrameDigest.h"

#include <new>

// Header-only: the Windows builds have no library of it to link.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

const char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::string Digest128::Hex() const {
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        // Nibble i counts from the low end of its half, so the text fills from the right: i = 0
        // lands at 15 and 31.
        text[15 - i] = kHexDigits[(high >> (4 * i)) & 15];
        text[31 - i] = kHexDigits[(low >> (4 * i)) & 15];
    }
    return text;
}

bool Digest128::FromHex(const std::string& text, Digest128& digest) {
    if (text.size() != 32) return false;
    // Gathered apart from digest, which keeps its old value when a character is refused.
    Digest128 read;
    for (size_t i = 0; i < 32; ++i) {
        const char c = text[i];
        const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (value < 0) return false;
        uint64_t& half = i < 16 ? read.high : read.low;
        half = half << 4 | uint64_t(value);
    }
    digest = read;
    return true;
}

FrameDigest::FrameDigest() : state_(XXH3_createState()) {
    if (state_ == nullptr) throw std::bad_alloc();
    XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_));
}

FrameDigest::~FrameDigest() { XXH3_freeState(static_cast<XXH3_state_t*>(state_)); }

void FrameDigest::Add(const void* data, size_t size) {
    XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), data, size);
}

Digest128 FrameDigest::Result() const {
    const XXH128_hash_t hash = XXH3_128bits_digest(static_cast<const XXH3_state_t*>(state_));
    return {hash.high64, hash.low64};
}

Digest128 DigestOf(const void* data, size_t size) {
    const XXH128_hash_t hash = XXH3_128bits(data, size);
    return {hash.high64, hash.low64};
}
