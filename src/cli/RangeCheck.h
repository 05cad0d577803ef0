// zeft-cli --check: whether a run of a range would leave anything of it to
// do, told by what the frames hold, changing nothing. What a split counts a
// part done by, whenever the part was cut or requeued.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/FrameFormat.h"

namespace cli {

struct RangeLeft {
    bool known = true;     // false: the folder's ledger could not be read
    bool inPlace = false;  // false: DEST is a folder of its own, which keeps no account of averages
    int64_t firstLeft = 0; // the lowest frame of the range left to do; LAST + 1 when none
};

// In place, a frame is done when its file holds the bytes the folder's
// ledger names as this pair's average of it. Into a folder of its own
// nothing tells an average from other bytes once a run has ended: every
// frame counts as left (a run writes them again, the same bytes).
// Folders are the job's texts; format as the run would choose it.
RangeLeft FindRangeLeft(const std::string& source1, const std::string& source2, const std::string& destination,
                        int32_t first, int32_t last, FrameFormat format, std::vector<std::string>& notices);

// The format a run of first .. last would average: the one given, or that of
// the first frame's file in source1 (BMP first, as the job chooses).
FrameFormat RunFormat(const std::string& source1, int32_t first, bool formatGiven, FrameFormat format);

}  // namespace cli
