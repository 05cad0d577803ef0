// The ledger of the folder a run replaces frames in (core/Ledger), as the
// run keeps it: read at its start, the commit a cut interrupted finished by
// the bytes of its temporaries, each group's averages appended before their
// renames (made durable by the append's own flush), and compacted when the
// run ends or its journal has grown, so that a later run over the same
// frames asks first.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RunRecords.h"
#include "core/FrameFormat.h"
#include "core/FrameNaming.h"
#include "core/Ledger.h"

// The size and digest of the file at path, read whole; false when it cannot be read.
bool DigestFile(const std::string& path, uint64_t& size, Digest128& digest);

// A frame of the range whose file holds an average the ledger names, and
// whether it was averaged with this run's other source (told by that
// source's bytes, Ledger::Partner).
struct AveragedFrame {
    int32_t frame = 0;
    bool thisPair = true;
    bool pending = false;  // its bytes still wait in the temporary of a commit a cut interrupted
};

// What a run in place of first .. last does about the frames that hold
// averages already (rising). Frames this pair averaged at the start of the
// range are what a run cut short left: it goes on after them (the whole
// range, when some of them still wait in their temporaries: it only finishes
// that commit). Any other average (also the whole range, and any with
// another partner) is asked about before it is averaged again.
struct InPlaceStart {
    int32_t first = 0;
    bool ask = false;
    int32_t askFrom = 0, askTo = 0;  // the span of the averaged frames asked about
};
InPlaceStart DecideInPlaceStart(const std::vector<AveragedFrame>& averaged, int32_t first, int32_t last);

class InPlaceLedger;
// The one start decision of a run in place, which the window, zeft-cli and
// the job all take: from the ledger as loaded and the records an earlier
// version left in the folder (their claims count as this pair's).
InPlaceStart InPlaceStartOf(const InPlaceLedger& ledger, const RunRecords& records, int32_t first, int32_t last);
// The same from the folders alone (the window's arguments), the ledger as it is (texts as typed).
InPlaceStart StartInPlaceByFolders(const std::string& source1, const std::string& source2,
                                   const std::string& destination, int32_t first, int32_t last,
                                   FrameFormat format = FrameFormat::Bmp);

class InPlaceLedger {
public:
    // folder: the job's text of the folder whose frames are replaced (ending
    // in its separator); partner: the job's text of the other source;
    // naming: that of the frames replaced, which names their files (and
    // tells the frame of a name); partnerNaming: that of the partner's frames.
    InPlaceLedger(std::string folder, const std::string& partner, const FrameNaming& naming,
                  const FrameNaming& partnerNaming);
    // Frames of the job's own names in format.
    InPlaceLedger(std::string folder, const std::string& partner, FrameFormat format = FrameFormat::Bmp)
        : InPlaceLedger(std::move(folder), partner, FrameNaming::Default(format), FrameNaming::Default(format)) {}

    // Reads the ledger in the folder. One that is damaged or of another
    // version counts for nothing, is said in notices, and is replaced at the
    // run's first write; one of version 1 (entries by number alone) names
    // the files of each format that may hold its bytes. False when the file
    // is there but cannot be read (a share that failed the read): nothing
    // can be decided then.
    bool Load(std::vector<std::string>& notices);
    // The commit a cut interrupted: each temporary an entry names is put in
    // place under the entry's own name when it holds the recorded bytes; any
    // other file under that name is left alone and named, and the entry
    // counts only when its file holds the bytes (the rename was made). With
    // putInPlace false only the entries whose temporaries are gone are
    // settled, and no frame changes. FileError when a rename fails.
    void FinishInterruptedCommit(std::vector<std::string>& notices, bool putInPlace = true);

    // The frames of first .. last whose files (of the run's naming) the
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
    // Writes the ledger whole (compacted) when it changed since its last
    // write. FileError on failure.
    void Write();

    // Whether the ledger in folder names the temporary, read at this moment.
    static bool NamesTemporary(const std::string& folder, const std::string& name);

private:
    std::string NameOf(int32_t frame) const { return naming_.Name(frame); }
    // The frame whose file of the run's naming name is; false for another file.
    bool FrameOf(const std::string& name, int32_t& frame) const {
        return naming_.NumberOf(name.data(), name.size(), false, frame);
    }
    std::string Describe(const std::string& name) const;
    void FindThisPair();
    void NameOldEntries();
    void DropVanished();
    bool OfThisPair(const Ledger::Entry& entry) const;
    size_t PartnerOf(int32_t frame);
    std::map<int32_t, Held> AveragesOf(int32_t first, int32_t last, bool thisPairOnly) const;
    void Append(const std::string& lines, size_t count);

    std::string folder_;
    std::string partnerFolder_;
    FrameNaming naming_, partnerNaming_;
    Ledger::Partner partner_;
    Ledger ledger_;
    std::vector<size_t> thisPair_;  // indices of partners that are this run's other source
    std::vector<std::pair<std::string, std::optional<Ledger::Entry>>> before_;  // the group's entries before it
    bool changed_ = false;     // what is on the disk is due to be written whole
    bool swept_ = false;       // the entries of vanished frames dropped, at the first write
    // The file on the disk is the text last written whole and the lines
    // appended since, fileSize_ bytes, naming partnersWritten_ partners.
    bool appendable_ = false;
    uint64_t fileSize_ = 0;
    size_t partnersWritten_ = 0;
};
