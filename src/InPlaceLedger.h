// The ledger of the folder a run replaces frames in (core/Ledger), as the
// run keeps it: read at its start, the commit a cut interrupted finished by
// the bytes of its temporaries, the group's averages written before their
// renames (made durable by the folder's flush that precedes them), and
// left in the folder when the run ends, so that a later run of the same
// pair over the same frames asks first.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/FrameFormat.h"
#include "core/FrameNaming.h"
#include "core/Ledger.h"

// The size and digest of the file at path, read whole; false when it cannot be read.
bool DigestFile(const std::string& path, uint64_t& size, Digest128& digest);

// What a run in place of first .. last does about the frames the ledger
// counts as averaged there (rising): the window, zeft-cli and the job all
// decide by it. Averaged frames at the start of the range are what a run
// cut short left: it goes on after them. Averaged frames anywhere else
// (also the whole range) are asked about before they are averaged again.
struct InPlaceStart {
    int32_t first = 0;
    bool ask = false;
    int32_t askFrom = 0, askTo = 0;  // the span of the averaged frames asked about
};
InPlaceStart DecideInPlaceStart(const std::vector<int32_t>& averaged, int32_t first, int32_t last);

// Where a start by the folders alone (the window's arguments) begins a run of
// first .. last from source1 and source2 into destination, a source folder:
// decided as the job decides, from the ledger as it is (texts as typed).
InPlaceStart StartInPlaceByFolders(const std::string& source1, const std::string& source2,
                                   const std::string& destination, int32_t first, int32_t last,
                                   FrameFormat format = FrameFormat::Bmp);

class InPlaceLedger {
public:
    // folder: the job's text of the folder whose frames are replaced (ending
    // in its separator); partner: the job's text of the other source;
    // format: that of the frames replaced, which names their files.
    InPlaceLedger(std::string folder, const std::string& partner, FrameFormat format = FrameFormat::Bmp);
    // naming: that of the frames replaced, where not the job's own.
    InPlaceLedger(std::string folder, const std::string& partner, const FrameNaming& naming);

    // Reads the ledger in the folder. One that is damaged or of another
    // version counts for nothing, is said in notices, and is replaced at the
    // run's first write. False when the file is there but cannot be read
    // (a share that failed the read): nothing can be decided then.
    bool Load(std::vector<std::string>& notices);
    // The commit a cut interrupted: each temporary an entry names is put in
    // place when it holds the recorded bytes; any other file under that
    // name is left alone and named, and its frame is not counted averaged.
    // An entry whose temporary is gone counts when the frame holds its
    // bytes (the rename was made). With putInPlace false only the entries
    // whose temporaries are gone are settled, and no frame changes. FileError
    // when a rename fails.
    void FinishInterruptedCommit(std::vector<std::string>& notices, bool putInPlace = true);

    // The frames of first .. last the ledger counts as this pair's
    // averages, rising: their files still have the recorded size (their
    // bytes are checked when a run reads them).
    std::vector<int32_t> AveragedFrames(int32_t first, int32_t last) const;
    // This pair's averages of first .. last as the ledger holds them: what
    // the job's guard compares the bytes it reads with.
    struct Held {
        uint64_t size = 0;
        Digest128 digest;
    };
    std::map<int32_t, Held> Averages(int32_t first, int32_t last) const;

    struct Average {
        int32_t frame = 0;
        uint64_t size = 0;
        Digest128 digest;
        std::string temporary;
    };
    // Counts the bytes frame holds now as this pair's average of it (what a
    // record of an earlier version claims); a frame that cannot be read is left out.
    void Adopt(int32_t frame);

    // The group about to be renamed into place: written, named by their
    // temporaries, over the file in the folder; the caller's flush of the
    // folder makes it durable. FileError on failure, the file as it was.
    void WriteGroup(const std::vector<Average>& group);
    // Only the first placed frames of the group went in place: the others'
    // entries go back to what they were, written. FileError on failure.
    void CorrectGroup(size_t placed);
    // The group's renames are durable: its entries no longer name temporaries.
    void GroupPlaced();
    // Writes the ledger when it changed since its last write. FileError on failure.
    void Write();

    // Whether the ledger in folder names the temporary, read at this moment.
    static bool NamesTemporary(const std::string& folder, const std::string& name);

private:
    void DropVanished();
    bool OfThisPair(const Ledger::Entry& entry) const;

    std::string folder_;
    FrameFormat format_;
    FrameNaming naming_;
    Ledger::Partner partner_;
    Ledger ledger_;
    std::vector<size_t> thisPair_;  // indices of partners that are this run's other source
    std::vector<std::pair<int32_t, std::optional<Ledger::Entry>>> before_;  // the group's entries before it
    bool changed_ = false;
    bool swept_ = false;  // the entries of vanished frames dropped, at the first write
};
