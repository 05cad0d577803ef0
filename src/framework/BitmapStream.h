// A BMP file opened for its pixel rows, read a cache-sized piece at a time:
// the averaging job reads its source frames this way, so their pixels pass
// through memory once instead of through frame-sized buffers.
//
// Its headers go through the same parser and checks as TBitmap's loads: a
// file opens exactly when it would load, with the same format and size, and
// its rows hold the same bytes (the bytes a short file lacks read as zero).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "TBitmap.h"

namespace bmp {
class ByteSource;
}

// A block of pixel bytes: rows top .. top + rows - 1 (0 = the top row),
// bytes column .. column + bytes - 1 of each.
struct RowPiece {
    int32_t top = 0;
    int32_t rows = 0;
    size_t column = 0;
    size_t bytes = 0;
};

// Walks the pixel bytes of a 24-bit image of width x height in pieces of at
// most pieceBytes as stored: whole rows while a row fits a piece, otherwise
// parts of one row. fromBottom walks the rows upwards (the order of a
// bottom-up file), otherwise downwards; a row's parts always go left to
// right. Start with a default RowPiece; false after the last.
bool NextRowPiece(RowPiece& piece, int32_t width, int32_t height, size_t pieceBytes, bool fromBottom = false);

class BitmapStream {
public:
    // Two pieces stay in the cache while they are averaged. Here 512 KiB
    // was a tenth faster than 128 KiB for 1080p and 4K frames (fewer reads)
    // and no slower than 1 MiB.
    static constexpr size_t kPieceBytes = size_t(512) << 10;

    BitmapStream();
    ~BitmapStream();
    BitmapStream(const BitmapStream&) = delete;
    BitmapStream& operator=(const BitmapStream&) = delete;

    // Opens the file for reading with others allowed to read, not to write,
    // and checks its headers: EBitmapError wherever TBitmap::LoadFromFile
    // fails before reading pixels. A 0-byte file opens as an empty image.
    void Open(const AnsiString& path);
    // The bytes must outlive the stream or the next Open.
    void OpenBytes(const uint8_t* data, size_t size);
    // Reads through any source: tests watch the reads this way.
    void OpenSource(std::unique_ptr<bmp::ByteSource> bytes);
    // Lets go of the file (others may write it again); Open may follow.
    void Close();

    TPixelFormat PixelFormat() const;
    int32_t Width() const;
    int32_t Height() const;  // never negative, whatever the row order
    // Whether the file stores its bottom row first (most BMP files do).
    bool BottomUp() const;

    // The most a piece may take from now on, kPieceBytes unless set; more
    // where a read waits for a round trip, so that fewer reads wait.
    void SetPieceBytes(size_t bytes);
    size_t PieceBytes() const { return pieceBytes_; }

    // Reads a piece of a pf24bit image (rows within Height, bytes within
    // Width * 3, at most PieceBytes in all); EBitmapError when the read fails.
    void Read(const RowPiece& piece);
    // The piece's row i (0 = its top row), from its first column on.
    const uint8_t* Row(int32_t i) const;

private:
    struct Source;
    std::unique_ptr<Source> source_;
    size_t pieceBytes_ = kPieceBytes;
    std::vector<uint8_t> piece_;  // kept across frames
    int32_t pieceRows_ = 0;
};
