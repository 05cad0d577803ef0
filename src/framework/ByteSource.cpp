/*
 * Copies bytes from memory or a file at a given offset, returning a short count where the data
 * ends.
 */
#include "ByteSource.h"

#include <algorithm>
#include <cstring>

namespace bmp {

size_t MemorySource::ReadAt(uint64_t offset, void* buffer, size_t count) {
    if (offset >= size_ || count == 0) return 0;  // an empty buffer may be null
    size_t n = std::min(count, static_cast<size_t>(size_ - offset));
    std::memcpy(buffer, data_ + offset, n);
    return n;
}

size_t FileSource::ReadAt(uint64_t offset, void* buffer, size_t count) {
    if (offset + count > sizeof head_) return file_.ReadAt(offset, buffer, count);
    if (!headRead_) {
        headSize_ = file_.ReadAt(0, head_, sizeof head_);
        headRead_ = true;
    }
    // A file shorter than head_ shortens the count: with headSize_ 54, 40 bytes asked at offset 50
    // give 4.
    size_t n = offset < headSize_ ? std::min(count, static_cast<size_t>(headSize_ - offset)) : 0;
    if (n) std::memcpy(buffer, head_ + offset, n);
    return n;
}

}  // namespace bmp
