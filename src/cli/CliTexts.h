// What zeft-cli tells scripts and people besides the job's own texts: its
// exit statuses, and each of the job's messages as a line of stderr that
// names the file or folder it is about, in English beside the Japanese.
#pragma once

#include <string>

#include <vector>

#include "core/FrameFormat.h"
#include "core/FrameNaming.h"

namespace cli {

// A script tells an end, a stop, a failure and a refusal by these alone.
enum ExitStatus {
    kDone = 0,      // every frame of the range is done (or, with --check, nothing is left)
    kFailed = 1,    // a frame failed after processing began
    kRejected = 2,  // the inputs were refused; nothing was averaged
    kLeft = 3,      // --check: frames of the range are left to do
    kUsage = 64,
};

// A run stopped by a signal before its last frame (Ctrl-C on Windows counts as SIGINT).
inline int StoppedStatus(int signal) {
    return 128 + signal;
}

// What a message may be about: the run's folders (texts ending in their
// separator), the number texts, and the frame it ended at.
struct RunSubject {
    std::string source1, source2, destination;
    std::string first, last;
    std::string frame;  // the last first-number text: where the run ended
    FrameFormat format = FrameFormat::Bmp;
    std::vector<std::string> more;   // sources 3, 4, ... (texts ending in their separator)
    std::vector<FrameNaming> names;  // each source's frame names; empty: the job's own
};

// The stderr line for one of the job's messages ("エラー\n" and its text):
// "zeft-cli: b/00000025.png: no such file or unreadable (元２のファイルが開けません)".
std::string ErrorLine(const std::string& message, const RunSubject& subject);

// The job's question as a line of stderr, in English beside the Japanese,
// without its line break: "zeft-cli: /data/out/: no such folder; create it? (先ディレクトリが有りません 作成しますか？)".
std::string QuestionLine(const std::string& question, const RunSubject& subject);

}  // namespace cli
