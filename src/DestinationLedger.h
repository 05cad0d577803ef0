// The ledger of a destination folder (core/Ledger), as a run keeps it, in
// place or into a folder of its own alike: read at its start with every
// other ledger file in the folder, the commit a cut interrupted finished by
// the bytes of its temporaries, each group's averages appended before their
// renames (made durable by the append's own flush), and compacted when the
// run ends or its journal has grown. What a run resumes after and what it
// never averages twice are decided from it alone (StartOf).
//
// In place the run holds the folder and writes the folder's ledger, which
// stays; a part of a range into a folder of its own writes its own journal
// (PartLedgerName), so that parts running into one folder at once never wait
// for each other, and removes it once its range is done.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RunRecords.h"
#include "core/FrameFormat.h"
#include "core/FrameNaming.h"
#include "core/Ledger.h"

// A ledger file read into ledger (keep as ParseLedger takes it: only the
// entries asked for are held); size: the bytes it held. Damaged: reason says why.
enum class LedgerRead { Read, Missing, Damaged, Unreadable };
LedgerRead ReadLedgerFile(const std::string& path, const LedgerParser::Keep& keep, Ledger& ledger,
                          std::string& reason, uint64_t& size);

// The size and digest of the file at path, read whole; false when it cannot be read.
bool DigestFile(const std::string& path, uint64_t& size, Digest128& digest);

// A frame of the range whose file holds an average the ledger names, and
// whether it was averaged with this run's sources (told by their bytes,
// Ledger::Partner).
struct AveragedFrame {
    int32_t frame = 0;
    bool thisPair = true;
    bool pending = false;  // its bytes still wait in the temporary of a commit a cut interrupted
};

// What a run of first .. last does about the frames that hold averages
// already (rising). Frames this pair averaged at the start of the range are
// what a run cut short left: it goes on after them (the whole range, when
// some of them still wait in their temporaries: it only finishes that
// commit). In place any other average (also the whole range, and any with
// other sources) is asked about before it is averaged again; into a folder
// of its own averaging again writes over an average, never into one: the
// run starts at first, or past last where every frame is done.
struct RunStart {
    int32_t first = 0;
    bool ask = false;
    int32_t askFrom = 0, askTo = 0;  // the span of the averaged frames asked about
};
RunStart DecideStart(const std::vector<AveragedFrame>& averaged, int32_t first, int32_t last, bool inPlace = true);

class DestinationLedger;
// The one start decision, which the window, zeft-cli and the job all take:
// from the ledger as loaded and the claims of records an earlier version
// left in the folder (they count as this pair's).
RunStart StartOf(const DestinationLedger& ledger, const std::vector<RunRecord::Span>& claims, int32_t first,
                 int32_t last, bool inPlace);
// The same from the folders alone (the window's arguments, a plain pair in
// place), the ledger as it is (texts as typed).
RunStart StartInPlaceByFolders(const std::string& source1, const std::string& source2,
                               const std::string& destination, int32_t first, int32_t last,
                               FrameFormat format = FrameFormat::Bmp);

// The sources a run's averages are told by: in place the other sources,
// into a folder of its own every source, each by the bytes of its file of a
// sample frame (Ledger::Partner), with the weights where they are not all alike.
// The sources are a set: the same in another order are the same.
struct LedgerSources {
    std::vector<std::string> folders;  // the job's texts, each ending in its separator
    std::vector<FrameNaming> namings;  // one a folder
    // One a folder, and in place the replaced folder's own; empty where all
    // weigh alike.
    std::vector<uint32_t> weights;
    uint32_t ownWeight = 0;
    // For people, and for a ledger that knew a partner by it alone.
    std::string Text() const;
};

// The parts of runs from these sources into destination, a folder of its
// own, that a ledger (or a record of an earlier version) says are
// unfinished or whose removal was cut short, rising by last frame: where
// each resumes (above last when every frame is done).
struct RecordedPart {
    std::string file;  // in destination
    int32_t first = 0, last = 0, resume = 0;
    bool old = false;  // a record of an earlier version
};
std::vector<RecordedPart> RecordedParts(const std::string& destination, const LedgerSources& sources,
                                        const FrameNaming& naming, const RunRecords& records,
                                        std::vector<std::string>& notices);
// A part of RecordedParts whose frames are all done: what a cut left of it
// goes (an old record's commit finished). FileError when that fails.
void EndRecordedPart(const std::string& destination, const RecordedPart& part, const RunRecords& records,
                     std::vector<std::string>& notices);
// Whether any ledger file in folder names the temporary, read at this moment.
bool LedgersNameTemporary(const std::string& folder, const std::string& name);


class DestinationLedger {
public:
    // folder: the job's text of the destination (ending in its separator);
    // file: the ledger file this run writes there (kLedgerName in place, a
    // part's PartLedgerName into a folder of its own); naming: that of the
    // frames written, which names their files (and tells the frame of a name).
    DestinationLedger(std::string folder, std::string file, LedgerSources sources, const FrameNaming& naming);
    // In place, a plain pair: partner is the other source's folder text,
    // partnerNaming the names of its frames.
    DestinationLedger(std::string folder, const std::string& partner, const FrameNaming& naming,
                      const FrameNaming& partnerNaming)
        : DestinationLedger(std::move(folder), kLedgerName, {{partner}, {partnerNaming}, {}}, naming) {}
    // Frames of the job's own names in format.
    DestinationLedger(std::string folder, const std::string& partner, FrameFormat format = FrameFormat::Bmp)
        : DestinationLedger(std::move(folder), partner, FrameNaming::Default(format), FrameNaming::Default(format)) {}

    // Reads the run's ledger file and every other in the folder (their
    // entries count as the run's own do, never written by it). One that is
    // damaged or of another version counts for nothing, is said in notices,
    // and the run's own is replaced at its first write; one of version 1
    // (entries by number alone) names the files of each format that may hold
    // its bytes. False when a file is there but cannot be read (a share that
    // failed the read): nothing can be decided then.
    bool Load(std::vector<std::string>& notices);
    // Before Load: only the frames first .. last of the run's naming are
    // asked about, and only their entries are held (with any commit under
    // way), so that a run holds what its range needs, not the folder's
    // whole history.
    // ownFrom: of the run's own file from there (a part's journal holds
    // the frames its range began with, below a resumed run's first).
    void Within(int32_t first, int32_t last, int32_t ownFrom) {
        viewed_ = true;
        viewFirst_ = first;
        viewLast_ = last;
        ownFrom_ = ownFrom;
    }
    void Within(int32_t first, int32_t last) { Within(first, last, first); }
    // A part's range as its journal keeps it: from the lowest first it was
    // started with, where it goes on at the same last frame.
    void KeepRange(int32_t first, int32_t last);
    int32_t RangeFirst() const { return ledger_.first; }
    int32_t RangeLast() const { return ledger_.last; }
    // Whether the run's file names averages only of other sources.
    bool OfOtherSources() const;
    // Whether every frame of the part's range holds this pair's average by
    // its own file (below placedFrom, where this run placed every frame
    // from there to the last): its journal has nothing left to tell.
    bool RangeDone(int32_t placedFrom = INT32_MIN) const;
    // Removes the run's file (a part's journal once its range is done).
    // FileError when it stays.
    void Remove();
    // A destination whose paths have no room for the file's name: the run
    // goes without it (a part so kept resumes from its first frame).
    void GoWithout() { kept_ = false; }
    // The commit a cut interrupted: each temporary an entry names is put in
    // place under the entry's own name when it holds the recorded bytes; any
    // other file under that name is left alone and named, and the entry
    // counts only when its file holds the bytes (the rename was made). With
    // putInPlace false only the entries whose temporaries are gone are
    // settled, and no frame changes. FileError when a rename fails.
    void FinishInterruptedCommit(std::vector<std::string>& notices, bool putInPlace = true);

    // The frames of first .. last whose files (of the run's naming) a
    // ledger names as averages, whoever the partner, rising: their files
    // still have the recorded size (their bytes are checked when a run reads them).
    std::vector<AveragedFrame> AveragedFrames(int32_t first, int32_t last) const;
    // The averages of first .. last (of the run's naming) as the ledger
    // holds them: this pair's (what zeft-cli --check counts done), and those
    // of any partner (what the job's guard compares the bytes it reads with).
    struct Held {
        uint64_t size = 0;
        Digest128 digest;
    };
    std::map<int32_t, Held> Averages(int32_t first, int32_t last) const { return AveragesOf(first, last, true); }
    std::map<int32_t, Held> AveragesOfAnyPair(int32_t first, int32_t last) const {
        return AveragesOf(first, last, false);
    }

    struct Average {
        int32_t frame = 0;
        uint64_t size = 0;
        Digest128 digest;
        std::string temporary;
    };
    // Counts the bytes frame holds now as this pair's average of it (what a
    // record of an earlier version claims); a frame that cannot be read is left out.
    void Adopt(int32_t frame);

    // The group about to be renamed into place, named by their temporaries:
    // appended to the ledger and made durable. FileError on failure, the
    // ledger as it was.
    void WriteGroup(const std::vector<Average>& group);
    // Only the first placed frames of the group went in place: the others'
    // entries go back to what they were, appended. FileError on failure.
    void CorrectGroup(size_t placed);
    // The group's renames are durable: its entries no longer name temporaries.
    void GroupPlaced();
    // Appends what is due (the last group placed, frames adopted, a range)
    // and writes the ledger whole (compacted) where that is due. FileError on failure.
    void Write();

private:
    std::string NameOf(int32_t frame) const { return naming_.Name(frame); }
    // The frame whose file of the run's naming name is; false for another file.
    bool FrameOf(const std::string& name, int32_t& frame) const {
        return naming_.NumberOf(name.data(), name.size(), false, frame);
    }
    std::string Describe(const std::string& name) const;
    bool LoadOthers(std::vector<std::string>& notices);
    std::vector<bool> OfThisRun(const std::vector<Ledger::Partner>& partners) const;
    bool SampleOf(const std::string& sample, Ledger::Partner& found) const;
    void FindThisPair();
    void NameOldEntries();
    void DropVanished(Ledger& ledger) const;
    LedgerParser::Keep Keeps(bool underWay) const;
    bool Unwritten(int32_t frame);
    bool OfThisPair(const Ledger::Entry& entry) const;
    size_t PartnerOf(int32_t frame);
    std::map<int32_t, Held> AveragesOf(int32_t first, int32_t last, bool thisPairOnly) const;
    void Append(const std::string& lines, size_t count);

    // An entry of another ledger file in the folder, settled (no temporary).
    struct Other {
        uint64_t size = 0;
        Digest128 digest;
        bool thisPair = false;
    };

    std::string folder_;
    std::string file_;
    LedgerSources sources_;
    FrameNaming naming_;
    Ledger::Partner partner_;
    Ledger ledger_;
    std::map<std::string, Other, FrameNameOrder> others_;
    std::vector<size_t> thisPair_;  // indices of partners that are this run's other source
    std::vector<std::pair<std::string, std::optional<Ledger::Entry>>> before_;  // the group's entries before it
    bool kept_ = true;         // false: nothing is written
    bool changed_ = false;     // what is on the disk is due to be written whole
    bool viewed_ = false;      // only a range's entries are read (Within)
    int32_t viewFirst_ = 0, viewLast_ = 0, ownFrom_ = 0;
    bool whole_ = true;        // ledger_ holds every entry of the file, not a range's
    // Due with the next append: the lines settled or adopted since, and that
    // the last group's renames are made.
    std::string due_;
    size_t dueLines_ = 0;
    bool placedDue_ = false;
    // Entry lines in the file and the entries they name, as far as the run
    // knows them: what tells a journal due for compaction.
    size_t lines_ = 0, entries_ = 0;
    // The frames this run has written a line for, from writtenFrom_.
    std::vector<bool> written_;
    int32_t writtenFrom_ = 0;
    // The file on the disk is the text last written whole and the lines
    // appended since, fileSize_ bytes, naming partnersWritten_ partners.
    bool appendable_ = false;
    uint64_t fileSize_ = 0;
    size_t partnersWritten_ = 0;
};
