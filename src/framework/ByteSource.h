// Where the BMP parser reads from: a file or bytes in memory, behind one
// interface, so both go through the same checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/FileSystem.h"

namespace bmp {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;  // fixed when the source was opened
    // Fewer than count bytes only at the end of the data.
    virtual size_t ReadAt(uint64_t offset, void* buffer, size_t count) = 0;
};

// The bytes must outlive the source.
class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    size_t ReadAt(uint64_t offset, void* buffer, size_t count) override;

private:
    const uint8_t* data_;
    size_t size_;
};

// The headers come from one read of the file's start, not one read each.
// platform::FileError when the file cannot be opened or read.
class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& path) : file_(path) {}
    uint64_t Size() const override { return file_.Size(); }
    size_t ReadAt(uint64_t offset, void* buffer, size_t count) override;

private:
    platform::InputFile file_;
    // File header, the longest info header, masks and a 256-entry colour table.
    uint8_t head_[2048];
    size_t headSize_ = 0;
    bool headRead_ = false;
};

}  // namespace bmp
