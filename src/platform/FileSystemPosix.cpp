// POSIX file services: the Windows rules mapped onto a system without
// hidden or system attributes (a leading "." marks a hidden name).
#include "FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {
namespace {

// c_str() ends at the first NUL for the system calls, so "a\0b" would silently act on "a"; callers
// refuse such a text instead.
bool HasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

bool Qualifies(const std::string& name, bool isDirectory) {
    return isDirectory || name.empty() || name[0] != '.';
}

// stat follows links: a link to a directory counts as a directory, and a dangling link does not
// qualify.
bool EntryQualifies(const std::string& path, const std::string& name) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    return Qualifies(name, S_ISDIR(info.st_mode));
}

// Keeps the slash, so that folder + name gives the path again: "/a/b*" yields "/a/", and "b*"
// yields an empty text.
std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// Without a wildcard a single stat decides. Otherwise the folder is read until an entry both
// matches and qualifies; a match that fails to qualify, such as a hidden file, does not end the
// search. Wildcards in the folder part are not expanded.
bool FolderExists(const std::string& pattern) {
    if (pattern.empty() || HasNul(pattern)) return false;
    const std::string folder = Folder(pattern);
    const std::string name = pattern.substr(folder.size());
    // Like the Windows search, a pattern ending in a separator names nothing.
    if (name.empty()) return false;
    if (name.find_first_of("*?") == std::string::npos) return EntryQualifies(pattern, name);

    // '*' and '?' only; '[' is an ordinary character in a Windows pattern.
    std::string escaped;
    for (char c : name) {
        // fnmatch would read '[' as the start of a set and a backslash as an escape, so "a[1]*" is
        // passed as "a\[1\]*".
        if (c == '[' || c == ']' || c == '\\') escaped += '\\';
        escaped += c;
    }
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (!found) {
        dirent* entry = readdir(dir);
        if (!entry) break;
        if (fnmatch(escaped.c_str(), entry->d_name, 0) == 0)
            found = EntryQualifies(folder + entry->d_name, entry->d_name);
    }
    closedir(dir);
    return found;
}

// The umask narrows the mode. A path that already exists gives false as well.
bool CreateFolder(const std::string& path) {
    return !HasNul(path) && mkdir(path.c_str(), 0777) == 0;
}

InputFile::InputFile(const std::string& path) : handle_(-1) {
    if (HasNul(path)) throw FileError("invalid file name");
    // O_NONBLOCK so that a FIFO under a frame's name cannot block the open.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw FileError("cannot open file");
    struct stat info;
    // Asked of the open descriptor rather than the path, so type and size belong to the very file
    // that will be read. The destructor does not run when a constructor throws, hence the close by
    // hand.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        throw FileError("not a regular file");
    }
    handle_ = fd;
    // Taken once at opening; Size() does not follow a file that grows later.
    size_ = static_cast<uint64_t>(info.st_size);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile() {
    close(static_cast<int>(handle_));
}

// pread may deliver less than asked, so the loop requests the rest: of 100 bytes with 60
// delivered, the next call asks for 40 at offset + 60. A return of 0 is the end of the file, and
// an interrupted call is repeated. The descriptor's own position is neither used nor moved.
size_t InputFile::ReadAt(uint64_t offset, void* buffer, size_t count) {
    size_t done = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = pread(static_cast<int>(handle_), bytes + done, count - done,
                          static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError("read failed");
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

void* AllocateFrameMemory(size_t bytes) {
    constexpr size_t kHugePage = size_t(2) << 20;
    // malloc(0) may return nullptr, which the caller would take for a lack of memory, so at least
    // one byte is requested.
    if (bytes < kHugePage) return std::malloc(bytes ? bytes : 1);
    // Whole huge pages, so the buffer shares none with other data.
    const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* memory = nullptr;
    // 3 MiB is rounded up to 4 MiB. Close to the largest size_t the addition wraps round and
    // rounded comes out smaller than bytes, which is refused before anything is allocated.
    if (rounded < bytes || posix_memalign(&memory, kHugePage, rounded) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(memory, rounded, MADV_HUGEPAGE);  // a hint: without it the pages are small
#endif
    return memory;
}

// free takes memory from malloc and posix_memalign alike, so the caller need not know which one
// served it; nullptr is allowed.
void FreeFrameMemory(void* memory) {
    std::free(memory);
}

// Joins only: "." and ".." stay in the result, and links are not resolved.
std::string AbsolutePath(const std::string& text) {
    if (text.empty() || text[0] == '/') return text;
    std::vector<char> cwd(PATH_MAX);
    if (!getcwd(cwd.data(), cwd.size())) return text;
    return std::string(cwd.data()) + "/" + text;
}

bool PathFits(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t name = slash == std::string::npos ? path.size() : path.size() - slash - 1;
    // PATH_MAX counts the terminating NUL and NAME_MAX does not, hence < for one and <= for the
    // other.
    return path.size() < PATH_MAX && name <= NAME_MAX;
}

bool PathExists(const std::string& path) {
    struct stat info;
    // lstat, so that a dangling link counts as something being there.
    return path.find('\0') == std::string::npos && lstat(path.c_str(), &info) == 0;
}

bool PathIsGone(const std::string& path) {
    struct stat info;
    return !HasNul(path) && lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool MoveOver(const std::string& from, const std::string& to) {
    // rename replaces the target in one step: whoever opens that name gets either the old file or
    // the new one, never a gap.
    return from.find('\0') == std::string::npos && to.find('\0') == std::string::npos &&
           rename(from.c_str(), to.c_str()) == 0;
}

bool HideFile(const std::string&) {
    return true;
}

namespace {

FileIdentity IdentityOf(const struct stat& info) {
    FileIdentity identity;
    identity.volume = static_cast<uint64_t>(info.st_dev);
    identity.file = static_cast<uint64_t>(info.st_ino);
    identity.size = static_cast<uint64_t>(info.st_size);
    identity.regular = S_ISREG(info.st_mode);
    return identity;
}

}  // namespace

// identity is written only on success. O_DIRECTORY makes the open fail for anything but a folder.
bool FolderIdentity(const std::string& path, FileIdentity& identity) {
    if (path.empty() || HasNul(path)) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    const bool known = fstat(fd, &info) == 0;
    close(fd);
    if (known) identity = IdentityOf(info);
    return known;
}

bool FileIdentityAt(const std::string& path, FileIdentity& identity) {
    struct stat info;
    if (HasNul(path) || lstat(path.c_str(), &info) != 0) return false;
    // lstat described a link itself, so regular is false for it even when it leads to a plain
    // file.
    identity = IdentityOf(info);
    return true;
}

bool FileIdentityOfHandle(intptr_t handle, FileIdentity& identity) {
    struct stat info;
    if (handle < 0 || fstat(static_cast<int>(handle), &info) != 0) return false;
    identity = IdentityOf(info);
    return true;
}

// Inode numbers are unique only within one device, so both volume and file must agree.
bool SameFolder(const std::string& one, const std::string& other) {
    FileIdentity first, second;
    if (FolderIdentity(one, first) && FolderIdentity(other, second))
        return first.volume == second.volume && first.file == second.file;
    // The fallback on texts ignores trailing slashes, "A//" being "A"; the size check keeps the
    // root "/" from becoming empty.
    const auto trimmed = [](std::string text) {
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        return text;
    };
    return trimmed(one) == trimmed(other);
}

const char kLockFileName[] = ".zeft-in-place.lock";

FolderLock::~FolderLock() { Unlock(); }

FolderLock::Result FolderLock::TryLock(const std::string& folder) {
    Unlock();
    if (HasNul(folder)) return Result::Failed;
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Result::Failed;
    int result;
    do result = flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        handle_ = fd;
        return Result::Locked;
    }
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    // ENOLCK (NFS without its lock service), EOPNOTSUPP, EINVAL: no lock the
    // system keeps; only a file that exists or not holds the folder then.
    return busy ? Result::Busy : TryLockFile(folder);
}

namespace {

// "pid host": what tells a lock file that a run of this machine left when it was killed.
std::string LockOwner() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return std::to_string(getpid()) + " " + host + "\n";
}

// A lock file written by a process of this machine that no longer exists.
bool LeftByADeadProcess(const std::string& path) {
    char text[300] = {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    long pid = 0;
    char host[256] = {};
    if (length <= 0 || std::sscanf(text, "%ld %255s", &pid, host) != 2 || pid <= 0) return false;
    const std::string owner = LockOwner();
    return owner.substr(owner.find(' ') + 1) == std::string(host) + "\n" && kill(static_cast<pid_t>(pid), 0) != 0 &&
           errno == ESRCH;
}

}  // namespace

FolderLock::Result FolderLock::TryLockFile(const std::string& folder) {
    const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + kLockFileName;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // One a killed run of this machine left goes; another machine's is for a user to judge.
    if (fd < 0 && errno == EEXIST && LeftByADeadProcess(path) && unlink(path.c_str()) == 0)
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? Result::FileHeld : Result::Failed;
    // Made durable at once: a run that then sees no file after a cut of this
    // machine has nothing to wait for, since this one's process is gone too.
    const std::string owner = LockOwner();
    const bool durable = write(fd, owner.data(), owner.size()) == static_cast<ssize_t>(owner.size()) && fsync(fd) == 0;
    close(fd);
    if (!durable) {
        unlink(path.c_str());
        return Result::Failed;
    }
    lockFile_ = path;
    return Result::Locked;
}

void FolderLock::Unlock() noexcept {
    if (!lockFile_.empty()) {
        unlink(lockFile_.c_str());
        lockFile_.clear();
    }
    if (handle_ < 0) return;
    close(static_cast<int>(handle_));  // the flock goes with its last descriptor
    handle_ = -1;
}

}  // namespace platform
