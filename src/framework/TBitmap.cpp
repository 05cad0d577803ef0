#include "TBitmap.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

#include "BmpFormat.h"
#include "platform/FileSystem.h"
#include "platform/PendingFile.h"

namespace {

using bmp::Fail;

// The job holds one image; the window's and the tests' callers may hold three.
// 1 GiB leaves a 64-bit process room. A 32-bit one is large-address-aware
// (4 GiB on 64-bit Windows, split by the system's DLLs); under 32-bit Wine it
// could hold three blocks of 942 MiB at most, and 768 MiB leaves the rest of
// the program its room.
constexpr uint64_t kDefaultMaxPixelBytes = sizeof(void*) >= 8 ? (uint64_t(1) << 30) : (uint64_t(768) << 20);
std::atomic<uint64_t> maxPixelBytes{kDefaultMaxPixelBytes};

// A buffer that keeps its memory across loads, so a sequence of frames of
// one size allocates once. Not zero-filled: a load overwrites every byte.
class PixelBuffer {
public:
    PixelBuffer() = default;
    ~PixelBuffer() { platform::FreeFrameMemory(data_); }
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    uint8_t* Data() const { return data_; }
    size_t Capacity() const { return capacity_; }
    // Only on an empty buffer.
    void Allocate(size_t bytes) {
        assert(data_ == nullptr);
        data_ = static_cast<uint8_t*>(platform::AllocateFrameMemory(bytes));
        if (!data_) throw std::bad_alloc();
        capacity_ = bytes;
    }
    void Swap(PixelBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(capacity_, other.capacity_);
    }

private:
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
};

}  // namespace

struct TBitmap::Image {
    bmp::ImageInfo info;
    PixelBuffer pixels;  // outlives each load, so it can be reused

    void Load(bmp::ByteSource& source) {
        try {
            LoadUnguarded(source);
        } catch (const std::bad_alloc&) {
            Fail("not enough memory for the image");
        }
    }

private:
    void LoadUnguarded(bmp::ByteSource& source) {
        bmp::ImageInfo loaded = bmp::ReadImageInfo(source, maxPixelBytes.load());
        if (loaded.pixelBytes > pixels.Capacity()) {
            // A fresh buffer: the old image stays whole until the read succeeded.
            PixelBuffer fresh;
            fresh.Allocate(loaded.pixelBytes);
            bmp::ReadPixelBytes(source, loaded.pixelOffset, fresh.Data(), loaded.pixelBytes);
            pixels.Swap(fresh);
        } else if (loaded.pixelBytes > 0) {
            try {
                bmp::ReadPixelBytes(source, loaded.pixelOffset, pixels.Data(), loaded.pixelBytes);
            } catch (...) {
                info = bmp::ImageInfo();  // the old pixels are partly overwritten
                throw;
            }
        }
        info = std::move(loaded);
    }
};

TBitmap::TBitmap() : image_(new Image) {}

TBitmap::~TBitmap() = default;

void TBitmap::LoadFromFile(const AnsiString& path) {
    try {
        bmp::FileSource source(path);
        image_->Load(source);
    } catch (const platform::FileError& e) {
        Fail(e.what());
    }
}

void TBitmap::LoadFromBytes(const uint8_t* data, size_t size) {
    bmp::MemorySource source(data, size);
    image_->Load(source);
}

void TBitmap::Assign(const TBitmap& source) {
    if (&source == this) return;
    try {
        PixelBuffer fresh;
        if (source.image_->info.pixelBytes > image_->pixels.Capacity()) fresh.Allocate(source.image_->info.pixelBytes);
        PixelBuffer& target = fresh.Data() ? fresh : image_->pixels;
        if (source.image_->info.pixelBytes)
            std::memcpy(target.Data(), source.image_->pixels.Data(), source.image_->info.pixelBytes);
        if (fresh.Data()) image_->pixels.Swap(fresh);
        image_->info = source.image_->info;
    } catch (const std::bad_alloc&) {
        Fail("not enough memory for the image");
    }
}

void TBitmap::SaveToFile(const AnsiString& path) const {
    SaveToPendingFile(path).Commit();
}

platform::PendingFile TBitmap::SaveToPendingFile(const AnsiString& path) const {
    std::vector<uint8_t> headers = bmp::HeaderBytes(image_->info);
    try {
        return platform::PendingFile(path, {{headers.data(), headers.size()},
                                            {image_->pixels.Data(), image_->info.pixelBytes}});
    } catch (const platform::FileError& e) {
        Fail(e.what());
    }
}

std::vector<uint8_t> TBitmap::SaveToBytes() const {
    std::vector<uint8_t> out = bmp::HeaderBytes(image_->info);
    const uint8_t* pixels = image_->pixels.Data();
    out.insert(out.end(), pixels, pixels + image_->info.pixelBytes);
    return out;
}

Digest128 TBitmap::SavedDigest(uint64_t& size) const {
    const std::vector<uint8_t> headers = bmp::HeaderBytes(image_->info);
    FrameDigest digest;
    digest.Add(headers.data(), headers.size());
    digest.Add(image_->pixels.Data(), image_->info.pixelBytes);
    size = headers.size() + uint64_t(image_->info.pixelBytes);
    return digest.Result();
}

TPixelFormat TBitmap::PixelFormat() const { return image_->info.format; }

int32_t TBitmap::Width() const { return image_->info.width; }

int32_t TBitmap::Height() const { return image_->info.height; }

uint8_t* TBitmap::ScanLine(int32_t row) {
    return const_cast<uint8_t*>(static_cast<const TBitmap*>(this)->ScanLine(row));
}

const uint8_t* TBitmap::ScanLine(int32_t row) const {
    const bmp::ImageInfo& info = image_->info;
    assert(info.pixelBytes > 0 && row >= 0 && row < info.height);
    return image_->pixels.Data() + bmp::StoredRow(info, row) * info.stride;
}

void TBitmap::SetMaxPixelBytes(uint64_t bytes) { maxPixelBytes.store(bytes); }

uint64_t TBitmap::MaxPixelBytes() { return maxPixelBytes.load(); }
