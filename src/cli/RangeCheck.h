// zeft-cli --check: whether a run of a range would leave anything of it to
// do, told by what the frames hold, changing nothing. What a split counts a
// part done by, whenever the part was cut or requeued.
#pragma once

#include <string>
#include <vector>

#include "core/FrameFormat.h"
#include "core/FrameNaming.h"

namespace cli {

// The run asked about, as zeft-cli would start it: its folders absolute.
struct CheckedRun {
    std::vector<std::string> sources;
    std::string destination;
    std::vector<uint32_t> weights;   // one a source; empty: all 1
    std::vector<FrameNaming> names;  // one a source; empty: the job's own
    bool formatGiven = false;
    FrameFormat format = FrameFormat::Bmp;
};

// In place, a frame is done when its file holds the bytes the folder's
// ledger names as this run's average of it (these sources, these weights).
// Into a folder of its own nothing tells an average from other bytes once
// a run has ended: every frame counts as left (a run writes them again,
// the same bytes). Prints the first frame left (LAST + 1 when none) and
// says why on stderr; returns the exit status: kDone when nothing is left,
// kLeft, or a refusal. The numbers as given.
int CheckRange(const CheckedRun& run, const std::string& firstText, const std::string& lastText);

}  // namespace cli
