// The record an earlier version kept of an unfinished run in its
// destination folder: which sources it averages, its range, and how far it
// had come. This version keeps the destination's ledger (Ledger.h) instead
// and reads such records only to take them into it; FormatRunRecord writes
// what tests plant as an earlier version's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RunRecord {
    static constexpr int32_t kVersion = 2;
    // Records of version 1 named their pending temporaries by name alone.
    // Their claims still hold; their temporaries are never put in place,
    // since nothing tells them from other files under those names.
    static constexpr int32_t kOldVersion = 1;

    // A frame whose temporary (complete, its data on the disk) was being
    // renamed into place when the record was written: after a cut it is in
    // place, or its temporary still waits beside it and is put in place by
    // the next run (the interrupted commit finished), but only when the
    // file under its name is the one the record means.
    struct Pending {
        int32_t frame = 0;
        std::string temporary;  // the file name alone, in the destination folder
        bool identified = false;  // size and file are known (version 2)
        uint64_t size = 0;
        uint64_t file = 0;  // the temporary's file ID: POSIX inode, Windows file index
    };

    // Frames that earlier runs of the same sources into this folder, up to
    // the same last frame, averaged in place beyond first .. next - 1: a
    // run started above where such a run was cut keeps protecting them.
    struct Span {
        int32_t from = 0, to = 0;
    };

    int32_t version = kVersion;    // as read; always written as kVersion
    std::string source1, source2;  // the job's folder texts, each ending in its separator
    std::vector<std::string> more;  // sources 3, 4, ... ("source3=", ...), where there are more than two
    std::vector<uint32_t> weights;  // one a source ("weights=1,2"), empty where all weigh alike
    // Each source's frame names ("names=4/shot./.exr/2/b_/.exr"), the
    // outputs' the first; empty for the job's own (%08d and the extension).
    std::string names;
    int32_t first = 0, last = 0;   // the range the run was started with
    int32_t next = 0;              // every frame first .. next - 1 is in place, averaged once
    std::vector<Span> averaged;    // rising, apart, each within 0 .. last
    std::vector<Pending> pending;  // in rising frame order, all at or above next

    // Where the run goes on once the pending frames are in place.
    int32_t ResumeFrame() const { return pending.empty() ? next : pending.back().frame + 1; }
    // Every frame the record says may hold its average already: first to
    // the resume frame, and the spans; rising and apart.
    std::vector<Span> Claims() const;
};

// ".zeft-run-00000099.txt": named by the run's last frame, so that parts of
// one range run into one folder keep a record each, and a resumed run
// (same last frame) finds its own.
std::string RunRecordName(int32_t last);
// Whether name is such a record's name; last is then its frame.
bool IsRunRecordName(const char* name, size_t length, bool ignoreCase, int32_t& last);

// A small text, one "key=value" a line, the version first, LF line ends.
// std::invalid_argument for a record that ParseRunRecord would not take
// back (a folder text empty or holding a NUL or a line break, numbers out
// of order, spans not rising and apart, pending frames other than next,
// next + 1, ... up to last and below 2147483647, a temporary not of
// TemporaryFileName's form or not identified).
std::string FormatRunRecord(const RunRecord& record);
// Empty when text is a sound record of this version or the old one, else
// why not (English, one line, for zeft-cli's stderr). A record that is not
// sound is ignored.
std::string ParseRunRecord(const std::string& text, RunRecord& record);
