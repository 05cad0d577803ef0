// Saving a file so that it is either the old one or the whole new one:
// written beside its target under a temporary name, then renamed over it.
// The two halves are apart so that frames written at the same time can be
// put in place in their own order.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "FileSystem.h"

namespace platform {

// A file written under a temporary name beside its target and not yet in
// place. Discarded (its temporary removed) unless committed. While it
// exists its temporary stays open (up to its commit, where a share's client
// refuses to rename an open file), which tells a later run's clean-up
// (RemoveLeftoverTemporaries) that it is in use.
class PendingFile {
public:
    // A state file is one not to show: Windows gives it the hidden attribute
    // when it is created, which the rename keeps (no call by name after it);
    // POSIX names hide it with their dot.
    enum class Shown { Visible, Hidden };

    // Writes the pieces to a new temporary file beside path and starts their
    // way to the disk, without waiting for it: Flush waits. FileError on
    // failure, leaving no temporary behind and any file at path untouched.
    PendingFile(const std::string& path, std::initializer_list<ConstBytes> pieces, Shown shown = Shown::Visible);
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Makes the temporary's data durable, so that a commit never puts an
    // empty or torn file in place after a power cut. FileError on failure:
    // the temporary is removed, the target stays as it was.
    void Flush();
    // Renames the temporary over the target, flushed first if it was not.
    // FileError on failure: the old file stays as it was, and the temporary
    // stays until it is discarded, so that a record naming it can first be
    // corrected. The rename itself is durable only after FlushFolder of the
    // target's folder.
    void Commit();
    // Removes the temporary; the target stays as it was.
    void Discard() noexcept;

    const std::string& Target() const { return target_; }
    // The temporary's file name alone, empty once committed or discarded.
    std::string TemporaryName() const;
    // What tells the temporary from another file under its name (its size
    // and file ID), while it is open; false once it is not.
    bool Identify(FileIdentity& identity) const;
    // Lets go of the temporary without removing it: a record names it, and
    // the run resumed from that record puts it in place.
    void Keep() noexcept;

private:
    void Close() noexcept;

    std::string target_;
    std::string temporary_;  // empty once committed or discarded
    intptr_t handle_ = -1;   // the temporary, open until it is committed or discarded
    bool flushed_ = false;
};

// Makes the renames of files committed into folder reach the disk, so that
// a frame counted as done survives a power cut. FileError on failure.
void FlushFolder(const std::string& folder);

// Whether a record in the folder names the temporary (its file name alone).
using TemporaryNamed = std::function<bool(const std::string& name)>;

// Removes the temporaries of earlier runs in folder (a field text ending in
// its separator; TemporaryFileName's names) that no run has open any more
// and that named does not keep: what a kill or a power cut left. named is
// asked at the moment of each deletion, after the temporary was found free:
// a part that names its temporaries in its record before it lets go of
// them is never robbed of one. Returns how many went.
int RemoveLeftoverTemporaries(const std::string& folder, const TemporaryNamed& named = nullptr);

// Both halves at once: the old file or the whole new one, never a torn one.
void ReplaceFileContents(const std::string& path, std::initializer_list<ConstBytes> pieces);

}  // namespace platform
