/*
 * Walks a 24-bit image in pieces that fit one buffer and reads each from a byte source. Opening
 * parses the headers into the shared Source, which later reads use to turn image rows into file
 * offsets. A caller then alternates NextRowPiece, which steps a RowPiece along, with Read, which
 * fills the buffer, and Row, which points into it. The next Read overwrites those bytes, so they
 * must be used first.
 */
#include "BitmapStream.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "BmpFormat.h"

// The piece itself is the walk's only state, and zero rows mark its start. With width 1000, height
// 5 and 8192-byte pieces, a 3000-byte stride gives two rows a piece: tops 0, 2, 4 downwards, or 3,
// 1, 0 from the bottom.
bool NextRowPiece(RowPiece& piece, int32_t width, int32_t height, size_t pieceBytes, bool fromBottom) {
    const size_t rowBytes = size_t(width) * 3;
    const size_t stride = (rowBytes + 3) & ~size_t(3);
    const size_t rowsPerPiece = std::max<size_t>(1, pieceBytes / stride);
    // Rows not yet begun: below the piece from the top, above it from the bottom.
    size_t rowsLeft = size_t(height);
    if (piece.rows != 0) {
        // A piece of whole rows has bytes equal to rowBytes, so it always moves on to new rows
        // here; only a split row continues, 3000 bytes in 1024-byte pieces as 1024, 1024, 952.
        piece.column += piece.bytes;
        if (piece.column < rowBytes) {
            piece.bytes = std::min(pieceBytes, rowBytes - piece.column);
            return true;
        }
        piece.column = 0;
        rowsLeft = fromBottom ? size_t(piece.top) : size_t(height - piece.top - piece.rows);
    }
    if (rowsLeft == 0 || width <= 0) return false;
    piece.rows = static_cast<int32_t>(std::min(rowsPerPiece, rowsLeft));
    piece.top = fromBottom ? static_cast<int32_t>(rowsLeft) - piece.rows : height - static_cast<int32_t>(rowsLeft);
    piece.bytes = piece.rows > 1 ? rowBytes : std::min(pieceBytes, rowBytes);
    return true;
}

struct BitmapStream::Source {
    std::unique_ptr<bmp::ByteSource> bytes;
    bmp::ImageInfo info;
};

BitmapStream::BitmapStream() : source_(new Source) {}

BitmapStream::~BitmapStream() = default;

void BitmapStream::Open(const AnsiString& path) {
    Close();
    try {
        source_->bytes.reset(new bmp::FileSource(path));
        source_->info = bmp::ReadImageInfo(*source_->bytes, TBitmap::MaxPixelBytes());
    } catch (const platform::FileError& e) {
        // A failed open leaves an empty stream, not a source with half-read headers.
        Close();
        bmp::Fail(e.what());
    } catch (const std::bad_alloc&) {
        Close();
        bmp::Fail("not enough memory for the image");
    } catch (...) {
        Close();
        throw;
    }
}

void BitmapStream::OpenBytes(const uint8_t* data, size_t size) {
    OpenSource(std::make_unique<bmp::MemorySource>(data, size));
}

void BitmapStream::OpenSource(std::unique_ptr<bmp::ByteSource> bytes) {
    Close();
    source_->bytes = std::move(bytes);
    try {
        source_->info = bmp::ReadImageInfo(*source_->bytes, TBitmap::MaxPixelBytes());
    } catch (...) {
        Close();
        throw;
    }
}

void BitmapStream::Close() {
    source_->bytes.reset();
    source_->info = bmp::ImageInfo();
    // Row asserts until the next Read; the buffer itself stays allocated.
    pieceRows_ = 0;
}

void BitmapStream::SetPieceBytes(size_t bytes) {
    pieceBytes_ = std::max<size_t>(bytes, 1);
    // Read sizes the buffer only when it is empty, so clearing it makes the new limit take effect.
    piece_.clear();
}

TPixelFormat BitmapStream::PixelFormat() const { return source_->info.format; }

int32_t BitmapStream::Width() const { return source_->info.width; }

int32_t BitmapStream::Height() const { return source_->info.height; }

bool BitmapStream::BottomUp() const { return source_->info.heightField > 0; }

void BitmapStream::Read(const RowPiece& piece) {
    const bmp::ImageInfo& info = source_->info;
    assert(source_->bytes && info.pixelBytes > 0 && piece.rows > 0 && piece.top >= 0 &&
           piece.top + piece.rows <= info.height && piece.column + piece.bytes <= size_t(info.width) * 3);
    // The piece's rows lie together in the file, in either order; a
    // bottom-up file stores the piece's bottom row first.
    const int32_t storedFirst = info.heightField < 0 ? piece.top : piece.top + piece.rows - 1;
    const uint64_t offset =
        info.pixelOffset + uint64_t(bmp::StoredRow(info, storedFirst)) * info.stride + piece.column;
    // Every row but the last counts with its padding: three rows of width 5 take 2 * 16 + 15 = 47
    // bytes, or 48 with the final padding.
    size_t count = size_t(piece.rows - 1) * info.stride + piece.bytes;
    // A piece that ends a row takes its padding too, so that the next
    // piece starts where this one ended: a stream, not a seek.
    const size_t padding = info.stride - size_t(info.width) * 3;
    if (piece.column + piece.bytes == size_t(info.width) * 3 && count + padding <= pieceBytes_) count += padding;
    assert(count <= pieceBytes_);
    try {
        if (piece_.empty()) piece_.resize(pieceBytes_);
        bmp::ReadPixelBytes(*source_->bytes, offset, piece_.data(), count);
    } catch (const platform::FileError& e) {
        bmp::Fail(e.what());
    } catch (const std::bad_alloc&) {
        bmp::Fail("not enough memory for a piece of the image");
    }
    pieceRows_ = piece.rows;
}

const uint8_t* BitmapStream::Row(int32_t i) const {
    const bmp::ImageInfo& info = source_->info;
    assert(i >= 0 && i < pieceRows_);
    // In a bottom-up piece of three rows, row 0 was stored last, two strides in.
    const size_t stored = info.heightField < 0 ? size_t(i) : size_t(pieceRows_ - 1 - i);
    return piece_.data() + stored * info.stride;
}
