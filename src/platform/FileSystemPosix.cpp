// POSIX file services: the Windows rules mapped onto a system without
// hidden or system attributes (a leading "." marks a hidden name).
#include "FileSystem.h"
#include "TemporaryName.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

bool HasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

bool Qualifies(const std::string& name, bool isDirectory) {
    return isDirectory || name.empty() || name[0] != '.';
}

bool EntryQualifies(const std::string& path, const std::string& name) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    return Qualifies(name, S_ISDIR(info.st_mode));
}

std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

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

bool CreateFolder(const std::string& path) {
    return !HasNul(path) && mkdir(path.c_str(), 0777) == 0;
}

InputFile::InputFile(const std::string& path) : handle_(-1) {
    if (HasNul(path)) throw FileError("invalid file name");
    // O_NONBLOCK so that a FIFO under a frame's name cannot block the open.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw FileError("cannot open file");
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        throw FileError("not a regular file");
    }
    handle_ = fd;
    size_ = static_cast<uint64_t>(info.st_size);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile() {
    close(static_cast<int>(handle_));
}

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
    if (bytes < kHugePage) return std::malloc(bytes ? bytes : 1);
    // Whole huge pages, so the buffer shares none with other data.
    const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* memory = nullptr;
    if (rounded < bytes || posix_memalign(&memory, kHugePage, rounded) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(memory, rounded, MADV_HUGEPAGE);  // a hint: without it the pages are small
#endif
    return memory;
}

void FreeFrameMemory(void* memory) {
    std::free(memory);
}

namespace {

// Creates a new temporary file beside path; its name is returned in temporary.
int CreateTemporary(const std::string& path, std::string& temporary) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        temporary = Folder(path) + TemporaryFileName(static_cast<uint32_t>(getpid()));
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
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
// fewer slow outliers. Only a hint: where it fails, the write decides.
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

}  // namespace

void ReplaceFileContents(const std::string& path, std::initializer_list<ConstBytes> pieces) {
    if (HasNul(path)) throw FileError("invalid file name");
    CheckReplaceable(path);
    std::string temporary;
    int fd = CreateTemporary(path, temporary);
    if (fd < 0) throw FileError("cannot create file");
    try {
        ReserveBlocks(fd, pieces);
        WriteAll(fd, pieces);
    } catch (...) {
        close(fd);
        unlink(temporary.c_str());
        throw;
    }
    // close reports late write errors of some file systems (NFS, quota).
    if (close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        throw FileError("cannot replace file");
    }
}

std::string AbsolutePath(const std::string& text) {
    if (text.empty() || text[0] == '/') return text;
    std::vector<char> cwd(PATH_MAX);
    if (!getcwd(cwd.data(), cwd.size())) return text;
    return std::string(cwd.data()) + "/" + text;
}

}  // namespace platform
