#include "StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {

SmallFileRead ReadSmallFile(const std::string& path, size_t maxBytes, std::string& content) {
    content.clear();
    if (path.empty() || path.find('\0') != std::string::npos) return SmallFileRead::Unreadable;
    // O_NONBLOCK: opening a FIFO left under the name must not wait for a writer.
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return errno == ENOENT ? SmallFileRead::Missing : SmallFileRead::Unreadable;
    struct stat info;
    SmallFileRead result = SmallFileRead::Read;
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = SmallFileRead::Unreadable;
    } else if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        result = SmallFileRead::TooLarge;
    } else {
        // Sized by the file, one byte more to tell a file that grew since fstat.
        size_t room = static_cast<size_t>(info.st_size) + 1;
        content.resize(room);
        size_t done = 0;
        for (;;) {
            if (done == content.size()) {
                if (content.size() > maxBytes) break;
                room = std::min(maxBytes + 1, content.size() * 2);
                content.resize(room);
            }
            const ssize_t n = read(file, &content[done], content.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result = SmallFileRead::Unreadable;
                break;
            }
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        if (result == SmallFileRead::Read && done > maxBytes) result = SmallFileRead::TooLarge;
        content.resize(result == SmallFileRead::Read ? done : 0);
    }
    close(file);
    return result;
}

bool AppendToFile(const std::string& path, uint64_t offset, const std::string& bytes) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    const int file = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0) return false;
    struct stat info;
    bool done = fstat(file, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) == offset;
    const bool ours = done;
    for (size_t at = 0; done && at < bytes.size();) {
        const ssize_t n = pwrite(file, bytes.data() + at, bytes.size() - at, static_cast<off_t>(offset + at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) done = false;
        else at += static_cast<size_t>(n);
    }
    done = done && fdatasync(file) == 0;
    if (!done && ours) (void)ftruncate(file, static_cast<off_t>(offset));
    close(file);
    return done;
}

bool RemoveFile(const std::string& path) {
    // c_str() ends at the first NUL for the system, so a path with one inside would remove a file
    // of another, shorter name.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
