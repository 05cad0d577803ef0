/*
 * Reads a whole file through one descriptor, so that the checks of kind and size hold for the very
 * file whose bytes are read, whatever the name points to meanwhile; removal goes by name. The
 * content is filled only when the result is Read and stays empty otherwise.
 */
#include "StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // One byte more than allowed tells a file that grew since fstat.
        std::vector<char> buffer(maxBytes + 1);
        size_t done = 0;
        // With maxBytes 4 the buffer holds 5: a file of 4 bytes ends at a read of 0 with done at
        // 4, while one grown to 5 or more fills the buffer and is refused below.
        while (done < buffer.size()) {
            const ssize_t n = read(file, buffer.data() + done, buffer.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result = SmallFileRead::Unreadable;
                break;
            }
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        if (result == SmallFileRead::Read && done > maxBytes) result = SmallFileRead::TooLarge;
        if (result == SmallFileRead::Read) content.assign(buffer.data(), done);
    }
    close(file);
    return result;
}

bool RemoveFile(const std::string& path) {
    // c_str() ends at the first NUL for the system, so a path with one inside would remove a file
    // of another, shorter name.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
