// One frame's pixels: two source streams averaged into an image that has
// their size. Each source is read forwards, in the order its file stores
// its rows, whatever the row order of the other images: the system's
// read-ahead follows forward reads only, and frames mostly come from disk.
#pragma once

#include <vector>

#include "core/WeightedMean.h"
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

// Any number of sources (open, pf24bit, of result's size), each weighted:
// each is read through in the order its file stores its rows and added
// into mean, one after the other, so that a frame holds one accumulator
// however many sources there are; result's pixel bytes then get the floor
// of the weighted mean. The index of the source whose read failed, or -1.
int WeighFrameInto(TBitmap& result, const std::vector<BitmapStream*>& sources, const std::vector<uint32_t>& weights,
                   WeightedMean& mean);
