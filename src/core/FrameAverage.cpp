#include "core/FrameAverage.h"

#include <algorithm>
#include <future>

#include "core/Averaging.h"

namespace {

// The piece's rows in one call where they lie end to end, in the same
// direction, in all three images (no row padding, one row order): each call
// ends with a fence for its streaming stores, and a row a call costs a
// fifth more for a 1080p frame. Otherwise a row a call.
void AveragePiece(TBitmap& result, const BitmapStream& source1, const BitmapStream& source2,
                  const RowPiece& piece) {
    if (piece.rows > 1) {
        const ptrdiff_t step = result.ScanLine(piece.top + 1) - result.ScanLine(piece.top);
        const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(piece.bytes);
        if ((step == rowBytes || step == -rowBytes) && source1.Row(1) - source1.Row(0) == step &&
            source2.Row(1) - source2.Row(0) == step) {
            const int32_t lowest = step > 0 ? 0 : piece.rows - 1;
            AverageBytes(result.ScanLine(piece.top + lowest), source1.Row(lowest), source2.Row(lowest),
                         piece.bytes * size_t(piece.rows));
            return;
        }
    }
    for (int32_t i = 0; i < piece.rows; ++i)
        AverageBytes(result.ScanLine(piece.top + i) + piece.column, source1.Row(i), source2.Row(i), piece.bytes);
}

// The mean of a byte with itself is the byte: a copy through the same call.
void CopyPiece(TBitmap& result, const BitmapStream& source, const RowPiece& piece) {
    for (int32_t i = 0; i < piece.rows; ++i)
        AverageBytes(result.ScanLine(piece.top + i) + piece.column, source.Row(i), source.Row(i), piece.bytes);
}

// Averages source into what result already holds.
void AverageInPlace(TBitmap& result, const BitmapStream& source, const RowPiece& piece) {
    for (int32_t i = 0; i < piece.rows; ++i) {
        uint8_t* row = result.ScanLine(piece.top + i) + piece.column;
        AverageBytes(row, row, source.Row(i), piece.bytes);
    }
}

bool ReadsFine(BitmapStream& source, const RowPiece& piece) {
    try {
        source.Read(piece);
        return true;
    } catch (...) {
        return false;
    }
}

FrameRead ReadInTurn(BitmapStream& source1, BitmapStream& source2, const RowPiece& piece) {
    if (!ReadsFine(source1, piece)) return FrameRead::Source1Failed;
    if (!ReadsFine(source2, piece)) return FrameRead::Source2Failed;
    return FrameRead::Done;
}

// Source 2's piece on a thread of its own while this one reads source 1's;
// a failure of source 1 is still the one reported when both fail. Where no
// thread can be had, in turn.
FrameRead ReadTogether(BitmapStream& source1, BitmapStream& source2, const RowPiece& piece) {
    std::future<bool> second;
    try {
        second = std::async(std::launch::async, [&source2, &piece] { return ReadsFine(source2, piece); });
    } catch (...) {
        return ReadInTurn(source1, source2, piece);
    }
    const bool firstFine = ReadsFine(source1, piece);
    const bool secondFine = second.get();
    if (!firstFine) return FrameRead::Source1Failed;
    return secondFine ? FrameRead::Done : FrameRead::Source2Failed;
}

}  // namespace

FrameRead AverageFrameInto(TBitmap& result, BitmapStream& source1, BitmapStream& source2, bool readTogether) {
    const int32_t width = result.Width();
    const int32_t height = result.Height();
    RowPiece piece;
    if (source1.BottomUp() == source2.BottomUp()) {
        // Both sources store their rows alike: each piece of both is
        // averaged while it is still in the cache, so a frame's pixels
        // pass through memory once.
        const size_t pieceBytes = std::min(source1.PieceBytes(), source2.PieceBytes());
        while (NextRowPiece(piece, width, height, pieceBytes, source1.BottomUp())) {
            const FrameRead read =
                readTogether ? ReadTogether(source1, source2, piece) : ReadInTurn(source1, source2, piece);
            if (read != FrameRead::Done) return read;
            AveragePiece(result, source1, source2, piece);
        }
        return FrameRead::Done;
    }
    // Rows stored in opposite orders: one pass over each source, each
    // forwards, the second averaged into what the first left.
    while (NextRowPiece(piece, width, height, source1.PieceBytes(), source1.BottomUp())) {
        if (!ReadsFine(source1, piece)) return FrameRead::Source1Failed;
        CopyPiece(result, source1, piece);
    }
    piece = RowPiece();
    while (NextRowPiece(piece, width, height, source2.PieceBytes(), source2.BottomUp())) {
        if (!ReadsFine(source2, piece)) return FrameRead::Source2Failed;
        AverageInPlace(result, source2, piece);
    }
    return FrameRead::Done;
}

int WeighFrameInto(TBitmap& result, const std::vector<BitmapStream*>& sources, const std::vector<uint32_t>& weights,
                   WeightedMean& mean) {
    const int32_t width = result.Width();
    const int32_t height = result.Height();
    const size_t rowBytes = size_t(width) * 3;
    uint64_t total = 0;
    for (uint32_t weight : weights) total += weight;
    mean.Start({{SampleKind::U8, rowBytes * size_t(height)}}, total);
    for (size_t i = 0; i < sources.size(); ++i) {
        BitmapStream& source = *sources[i];
        RowPiece piece;
        while (NextRowPiece(piece, width, height, source.PieceBytes(), source.BottomUp())) {
            if (!ReadsFine(source, piece)) return int(i);
            for (int32_t r = 0; r < piece.rows; ++r)
                mean.Add(size_t(piece.top + r) * rowBytes + piece.column, source.Row(r), piece.bytes, weights[i]);
        }
    }
    std::vector<uint8_t*> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) rows[size_t(y)] = result.ScanLine(y);
    mean.FinishRows(rows.data(), rowBytes);
    return -1;
}
