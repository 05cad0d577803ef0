// One frame's pixels: two source streams averaged into an image that has
// their size. Each source is read forwards, in the order its file stores
// its rows, whatever the row order of the other images: the system's
// read-ahead follows forward reads only, and frames mostly come from disk.
#pragma once

#include "framework/BitmapStream.h"
#include "framework/TBitmap.h"

enum class FrameRead { Done, Source1Failed, Source2Failed };

// result, source1 and source2 are pf24bit images of one size. result keeps
// its headers and row padding; only its pixel bytes change. readTogether
// reads each piece of both sources at once, for sources on a share, where
// a read waits for a round trip: one after the other, the link idles half
// the time. On a disk the reads take microseconds and stay in turn.
FrameRead AverageFrameInto(TBitmap& result, BitmapStream& source1, BitmapStream& source2,
                           bool readTogether = false);
