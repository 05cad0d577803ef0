// POSIX saves: a temporary file in the target's folder, renamed over it.
#include "PendingFile.h"
#include "TemporaryName.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

bool HasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Holds the lock that marks a temporary as in use for as long as fd is open.
// False when the file at path is no longer the one open (a clean-up took
// it before the lock). A file system without locks gives no mark; the
// clean-up then cannot lock either and leaves every temporary alone.
bool MarkInUse(int fd, const std::string& path) {
    int result;
    do result = flock(fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    struct stat open, named;
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Creates a new temporary file beside path; its name is returned in temporary.
int CreateTemporary(const std::string& path, std::string& temporary) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        temporary = Folder(path) + TemporaryFileName(static_cast<uint32_t>(getpid()));
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0 || MarkInUse(fd, temporary)) return fd;
        close(fd);
    }
    return -1;
}

// Windows refuses to replace a read-only file; keep that rule here too,
// also for root, who could otherwise replace anything.
void CheckReplaceable(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return;
    if (!S_ISREG(info.st_mode) || (info.st_mode & 0222) == 0) throw FileError("target cannot be replaced");
}

// Reserving the blocks first spares the file system its per-block delayed
// allocation during the write: a quarter less time for a frame, and far
// fewer slow outliers. With the flush that follows it still pays: a flushed
// 1080p frame on ext4 took 7.0 ms with it and 9.6 ms without, a 4K frame
// about the same either way (tools/bench-durability). Only a hint: where it
// fails, the write decides.
void ReserveBlocks(int fd, std::initializer_list<ConstBytes> pieces) {
#ifdef __linux__
    off_t total = 0;
    for (const ConstBytes& piece : pieces) total += static_cast<off_t>(piece.size);
    if (total > 0) fallocate(fd, 0, 0, total);
#else
    (void)fd;
    (void)pieces;
#endif
}

void WriteAll(int fd, std::initializer_list<ConstBytes> pieces) {
    std::vector<iovec> chunks;
    for (const ConstBytes& piece : pieces)
        if (piece.size) chunks.push_back({const_cast<void*>(piece.data), piece.size});
    size_t first = 0;
    while (first < chunks.size()) {
        int count = static_cast<int>(std::min<size_t>(chunks.size() - first, IOV_MAX));
        ssize_t n = writev(fd, &chunks[first], count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw FileError("write failed");
        // Drop what was written; a partial write resumes inside a chunk.
        size_t left = static_cast<size_t>(n);
        while (left && left >= chunks[first].iov_len) left -= chunks[first++].iov_len;
        if (left) {
            chunks[first].iov_base = static_cast<uint8_t*>(chunks[first].iov_base) + left;
            chunks[first].iov_len -= left;
        }
    }
}

// Starts the write-out now, so that it runs while later frames are worked
// on and the flush finds little left to do. Only a hint: it neither waits
// nor makes anything durable.
void StartWriteOut(int fd) {
#ifdef __linux__
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

// The data must be on the disk before the rename can put the file in place,
// or a power cut leaves a renamed frame that is empty or zeros. fdatasync is
// enough for a new file: it also writes the size and the block map (and the
// conversion of reserved blocks to written ones), which reading the data back
// needs; it skips only the times. The temporary's own folder entry needs no
// flush: the rename replaces it, and FlushFolder makes that durable.
bool FlushData(int fd) {
    int result;
    do result = fdatasync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// A client of a share that refuses to rename or remove a file while it is open
// (smbnetfs, through libsmbclient, answers with the server's sharing
// violation as EBUSY; a server may also answer that access is denied). A
// refusal for another reason comes again after the close, at the cost of one
// more call.
bool RefusedWhileOpen(int error) {
    return error == EBUSY || error == EACCES || error == EPERM;
}

// A call made once the file is closed. A FUSE client learns of the close
// after close() has returned (the release travels on its own), so it may
// still refuse for a moment: the call is tried again, for up to a second.
bool AfterClose(const std::function<int()>& call) {
    for (int attempt = 0;; ++attempt) {
        if (call() == 0) return true;
        if (!RefusedWhileOpen(errno) || attempt == 50) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Removes the temporary open as fd, and closes fd. Such a client refuses to
// remove an open file too: it is closed first there.
void RemoveAndClose(const std::string& temporary, int fd) {
    if (unlink(temporary.c_str()) != 0 && RefusedWhileOpen(errno)) {
        close(fd);
        AfterClose([&] { return unlink(temporary.c_str()); });
        return;
    }
    close(fd);
}

}  // namespace

PendingFile::PendingFile(const std::string& path, std::initializer_list<ConstBytes> pieces, Shown) : target_(path) {
    if (HasNul(path)) throw FileError("invalid file name");
    CheckReplaceable(path);
    std::string temporary;
    int fd = CreateTemporary(path, temporary);
    if (fd < 0) throw FileError("cannot create file");
    try {
        ReserveBlocks(fd, pieces);
        WriteAll(fd, pieces);
    } catch (...) {
        RemoveAndClose(temporary, fd);
        throw;
    }
    StartWriteOut(fd);
    temporary_ = std::move(temporary);
    handle_ = fd;
}

void PendingFile::Flush() {
    if (temporary_.empty()) throw FileError("nothing to flush");
    if (flushed_) return;
    if (!FlushData(static_cast<int>(handle_))) {
        Discard();
        throw FileError("cannot write file");
    }
    flushed_ = true;
}

void PendingFile::Commit() {
    Flush();
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        if (!RefusedWhileOpen(errno)) throw FileError("cannot replace file");
        // Closing gives up the lock that keeps a clean-up from deleting the
        // temporary. What protects it then is the run record, which names
        // the temporary, durably, before any rename of its group, and which
        // a clean-up reads again at the moment it would delete.
        Close();
        if (!AfterClose([&] { return rename(temporary_.c_str(), target_.c_str()); }))
            throw FileError("cannot replace file");
    }
    temporary_.clear();
    Close();
}

void PendingFile::Discard() noexcept {
    if (!temporary_.empty()) {
        if (handle_ >= 0) RemoveAndClose(temporary_, static_cast<int>(handle_));
        else unlink(temporary_.c_str());
        handle_ = -1;
    }
    temporary_.clear();
    Close();
}

void PendingFile::Close() noexcept {
    if (handle_ >= 0) close(static_cast<int>(handle_));
    handle_ = -1;
}

void FlushFolder(const std::string& folder) {
    if (HasNul(folder)) throw FileError("invalid folder name");
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw FileError("cannot open folder");
    // A file system that cannot flush a folder (vboxsf says EINVAL or
    // ENOTSUP) makes its renames durable its own way, or not at all: either
    // way nothing here can do more, and the saves themselves went well.
    const bool flushed = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    close(fd);
    if (!flushed) throw FileError("cannot flush folder");
}

// A run holds its temporaries open under a lock: one it holds stays. The
// lock is kept while free is asked, so a run that names the temporary in
// its record before it lets go of it is seen either way.
bool RemoveTemporaryIfUnused(const std::string& path, const std::function<bool()>& free) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool removed = false;
    struct stat open, named;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &open) == 0 && S_ISREG(open.st_mode) &&
        lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino && free()) {
        // A client that refuses to remove an open file: nobody else holds
        // it and no record names it, so letting go of the lock first is safe.
        if (unlink(path.c_str()) == 0) removed = true;
        else if (RefusedWhileOpen(errno)) {
            close(fd);
            return AfterClose([&] { return unlink(path.c_str()); });
        }
    }
    close(fd);
    return removed;
}

}  // namespace platform
