// zeft-cli --check: whether a run of a range would leave anything of it to
// do, told by what the frames hold, changing nothing. What a split counts a
// part done by, whenever the part was cut or requeued.
#pragma once

#include <string>

#include "core/FrameFormat.h"

namespace cli {

// In place, a frame is done when its file holds the bytes the folder's
// ledger names as this pair's average of it. Into a folder of its own
// nothing tells an average from other bytes once a run has ended: every
// frame counts as left (a run writes them again, the same bytes). Prints
// the first frame left (LAST + 1 when none) and says why on stderr; returns
// the exit status: kDone when nothing is left, kLeft, or a refusal.
// Folders are absolute; the numbers as given.
int CheckRange(const std::string& source1, const std::string& source2, const std::string& destination,
               const std::string& firstText, const std::string& lastText, bool formatGiven, FrameFormat format);

}  // namespace cli
