// POSIX file services: the Windows rules mapped onto a system without
// hidden or system attributes (a leading "." marks a hidden name).
#include "FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <mutex>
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

namespace {

// A view whose file is truncated faults with SIGBUS where the bytes are gone.
// The handler puts a zero page there and lets the access run again, so the
// view reads as a short file does. Views are kept in a fixed table: the
// handler must neither lock nor allocate.
struct GuardedRange {
    std::atomic<bool> used{false};
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};  // begin == end: nothing guarded
};
constexpr int kGuardedRanges = 64;
GuardedRange guardedRanges[kGuardedRanges];
struct sigaction previousBusAction;

uintptr_t PageSize() {
    static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

bool ReplaceWithZeroPages(uintptr_t address) {
    for (GuardedRange& range : guardedRanges) {
        const uintptr_t begin = range.begin.load(), end = range.end.load();
        if (address < begin || address >= end) continue;
        // One page: the pages after it may already hold this process's writes.
        const uintptr_t page = address & ~(PageSize() - 1);
        return mmap(reinterpret_cast<void*>(page), PageSize(), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
    }
    return false;
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const bool repaired = ReplaceWithZeroPages(reinterpret_cast<uintptr_t>(info->si_addr));
    errno = savedErrno;
    if (repaired) return;
    // Not a view's fault: whoever handled bus errors before handles it.
    if (previousBusAction.sa_flags & SA_SIGINFO) {
        previousBusAction.sa_sigaction(signal, info, context);
    } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(signal);
    } else {
        sigaction(SIGBUS, &previousBusAction, nullptr);  // the access faults again, as without us
    }
}

bool InstallBusGuard() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_sigaction = &OnBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        installed = sigaction(SIGBUS, &action, &previousBusAction) == 0;
    });
    return installed;
}

GuardedRange* Guard(void* mapping, size_t length) {
    for (GuardedRange& range : guardedRanges) {
        bool expected = false;
        if (!range.used.compare_exchange_strong(expected, true)) continue;
        const uintptr_t begin = reinterpret_cast<uintptr_t>(mapping);
        range.begin.store(begin);
        range.end.store(begin + length);
        return &range;
    }
    return nullptr;
}

void Unguard(void* mapping) {
    for (GuardedRange& range : guardedRanges) {
        if (range.used.load() && range.begin.load() == reinterpret_cast<uintptr_t>(mapping)) {
            range.end.store(range.begin.load());
            range.begin.store(0);
            range.end.store(0);
            range.used.store(false);
            return;
        }
    }
}

}  // namespace

FileView::~FileView() {
    if (!mapping_) return;
    Unguard(mapping_);
    munmap(mapping_, mappingSize_);
}

void FileView::Swap(FileView& other) noexcept {
    std::swap(mapping_, other.mapping_);
    std::swap(mappingSize_, other.mappingSize_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
}

FileView InputFile::Map(uint64_t offset, size_t count) {
    FileView view;
    if (count == 0 || offset > size_ || count > size_ - offset || !InstallBusGuard()) return view;
    const uint64_t start = offset & ~uint64_t(PageSize() - 1);
    const size_t length = count + static_cast<size_t>(offset - start);
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, static_cast<int>(handle_),
                         static_cast<off_t>(start));
    if (mapping == MAP_FAILED) return view;
    if (!Guard(mapping, length)) {
        munmap(mapping, length);
        return view;
    }
#ifdef MADV_POPULATE_READ
    // Page tables in one call rather than a fault every few pages; copies
    // nothing. A file cut meanwhile just ends the populating early.
    madvise(mapping, length, MADV_POPULATE_READ);
#endif
    view.mapping_ = mapping;
    view.mappingSize_ = length;
    view.data_ = static_cast<uint8_t*>(mapping) + (offset - start);
    view.size_ = count;
    return view;
}

namespace {

std::string TemporaryName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, "~zft%x-%x.tmp", static_cast<unsigned>(getpid()), counter++);
    return Folder(path) + suffix;
}

// Windows refuses to replace a read-only file; keep that rule here too,
// also for root, who could otherwise replace anything.
void CheckReplaceable(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return;
    if (!S_ISREG(info.st_mode) || (info.st_mode & 0222) == 0) throw FileError("target cannot be replaced");
}

// Pages of a view whose file was truncated fail the kernel's copy with
// EFAULT, where a read of ours would have met the guard. Reading one byte
// of every page lets the guard put its zero pages in before a retry.
void ReadEveryPage(const iovec* chunks, int count) {
    for (int i = 0; i < count; ++i) {
        const auto* bytes = static_cast<const volatile uint8_t*>(chunks[i].iov_base);
        for (size_t at = 0; at < chunks[i].iov_len; at += PageSize()) (void)bytes[at];
        if (chunks[i].iov_len) (void)bytes[chunks[i].iov_len - 1];
    }
}

void WriteAll(int fd, std::initializer_list<ConstBytes> pieces) {
    std::vector<iovec> chunks;
    for (const ConstBytes& piece : pieces)
        if (piece.size) chunks.push_back({const_cast<void*>(piece.data), piece.size});
    size_t first = 0;
    bool pagesRead = false;
    while (first < chunks.size()) {
        int count = static_cast<int>(std::min<size_t>(chunks.size() - first, IOV_MAX));
        ssize_t n = writev(fd, &chunks[first], count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EFAULT && !pagesRead) {
            ReadEveryPage(&chunks[first], count);
            pagesRead = true;
            continue;
        }
        if (n <= 0) throw FileError("write failed");
        pagesRead = false;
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
    const std::string temporary = TemporaryName(path);
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw FileError("cannot create file");
    try {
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

}  // namespace platform
