#include "BitmapRoundTrip.h"

#include <cstring>
#include <vector>

#include "core/Averaging.h"
#include "framework/BitmapStream.h"
#include "framework/TBitmap.h"
#include "support/BmpBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 4x4 image loaded first, so that a smaller input reuses its buffer and
// a larger one takes a fresh buffer: both paths of a load.
const Bytes& EarlierImage() {
    static const Bytes bytes = [] {
        BmpLayout layout;
        layout.width = 4;
        layout.height = -4;
        layout.colorCount = 2;
        return BuildBmp(layout);
    }();
    return bytes;
}

void AverageWith(TBitmap& image, const TBitmap& other) {
    const size_t rowBytes = static_cast<size_t>(image.Width()) * 3;
    for (int32_t row = 0; row < image.Height(); ++row)
        AverageBytes(image.ScanLine(row), image.ScanLine(row), other.ScanLine(row), rowBytes);
}

std::string CheckLoaded24(TBitmap& image, const uint8_t* data, size_t size) {
    if (image.Width() <= 0 || image.Height() <= 0) return "24-bit image without pixels";
    TBitmap copy;
    copy.LoadFromBytes(data, size);
    AverageWith(image, copy);
    const Bytes saved = image.SaveToBytes();
    if (saved != copy.SaveToBytes()) return "averaging an image with itself changed it";

    TBitmap reloaded;
    reloaded.LoadFromBytes(saved.data(), saved.size());
    if (reloaded.PixelFormat() != pf24bit || reloaded.Width() != image.Width() ||
        reloaded.Height() != image.Height())
        return "a saved image reloads with another format or size";
    if (reloaded.SaveToBytes() != saved) return "saving a reloaded image changed its bytes";
    return "";
}

// The job's streamed open must agree with the load: the same failure, or
// the same format and size and, for a 24-bit image, the same rows, read in
// pieces that split rows (61 bytes) and in the job's own pieces.
std::string CheckStreamAgrees(const uint8_t* data, size_t size, const TBitmap* loaded) {
    BitmapStream stream;
    try {
        stream.OpenBytes(data, size);
    } catch (const EBitmapError&) {
        return loaded ? "a stream fails to open what loads" : "";
    }
    if (!loaded) return "a stream opens what fails to load";
    if (stream.PixelFormat() != loaded->PixelFormat() || stream.Width() != loaded->Width() ||
        stream.Height() != loaded->Height())
        return "a stream opens with another format or size than the load";
    if (stream.PixelFormat() != pf24bit) return "";
    for (size_t pieceBytes : {size_t(61), BitmapStream::kPieceBytes}) {
        RowPiece piece;
        while (NextRowPiece(piece, stream.Width(), stream.Height(), pieceBytes)) {
            stream.Read(piece);
            for (int32_t i = 0; i < piece.rows; ++i)
                if (std::memcmp(stream.Row(i), loaded->ScanLine(piece.top + i) + piece.column, piece.bytes) != 0)
                    return "a streamed row differs from the loaded row";
        }
    }
    return "";
}

}  // namespace

std::string CheckBitmapRoundTrip(const uint8_t* data, size_t size) {
    TBitmap image;
    image.LoadFromBytes(EarlierImage().data(), EarlierImage().size());
    try {
        image.LoadFromBytes(data, size);
    } catch (const EBitmapError&) {
        if (image.SaveToBytes() != EarlierImage()) return "a failed load changed the earlier image";
        return CheckStreamAgrees(data, size, nullptr);
    }
    std::string broken = CheckStreamAgrees(data, size, &image);
    if (!broken.empty() || image.PixelFormat() != pf24bit) return broken;
    return CheckLoaded24(image, data, size);
}
