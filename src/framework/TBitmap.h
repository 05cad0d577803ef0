// A BMP image in memory: the operations the averaging job needs, nothing more.
//
// Loads uncompressed, bit-field and run-length BMP files with a 12-byte
// OS/2 core header or a Windows info header of 40 bytes or more. Only 24-bit
// uncompressed images keep their pixels; of any other image the job needs
// just its format, so its pixels are never decoded. Every failure of a load
// or save is an EBitmapError (also when the cause is a file error or lack of
// memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "SysUtils.h"
#include "FrameDigest.h"
#include "platform/PendingFile.h"

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

class EBitmapError : public Exception {
public:
    using Exception::Exception;
};

class TBitmap {
public:
    TBitmap();
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // Opens the file for reading with others allowed to read, not to write.
    // A failed load leaves the image as it was; only a read error in the
    // middle of the pixel data of a file leaves it empty instead.
    // A 0-byte file gives an empty image (0 x 0, not pf24bit).
    void LoadFromFile(const AnsiString& path);
    void LoadFromBytes(const uint8_t* data, size_t size);

    // Only a loaded 24-bit image can be saved; anything else fails.
    // Replaces the file atomically: on failure any earlier file of that name
    // is left as it was and no temporary file remains.
    void SaveToFile(const AnsiString& path) const;
    // The first half of SaveToFile: the file written beside path, to be
    // committed (or discarded) by the caller. Fails like SaveToFile.
    platform::PendingFile SaveToPendingFile(const AnsiString& path) const;
    std::vector<uint8_t> SaveToBytes() const;
    // The digest and size of the file a save writes, from the bytes in memory.
    Digest128 SavedDigest(uint64_t& size) const;

    // Becomes a copy of source: format, headers, pixels and padding.
    // Fails (no memory) leaving the image as it was.
    void Assign(const TBitmap& source);

    TPixelFormat PixelFormat() const;
    int32_t Width() const;
    int32_t Height() const;  // never negative, whatever the row order

    // Row 0 is the top row whatever the stored order; 0 <= row < Height().
    // The row holds Width() * 3 pixel bytes and then its padding bytes.
    uint8_t* ScanLine(int32_t row);
    const uint8_t* ScanLine(int32_t row) const;

    // Pixel buffers larger than this fail to load as "too large for memory",
    // and such files fail to open as a BitmapStream, which holds no image.
    // Applies to every image of the process; meant to be set once at start.
    static void SetMaxPixelBytes(uint64_t bytes);
    static uint64_t MaxPixelBytes();

private:
    struct Image;
    std::unique_ptr<Image> image_;
};
