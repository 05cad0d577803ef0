#include "StateFile.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace platform {

SmallFileRead ReadSmallFile(const std::string& path, size_t maxBytes, std::string& content) {
    content.clear();
    if (path.empty() || path.find('\0') != std::string::npos) return SmallFileRead::Unreadable;
    // Sharing everything: a run that replaces or removes the file meanwhile
    // must not fail because it is being read.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? SmallFileRead::Missing
                                                                              : SmallFileRead::Unreadable;
    }
    SmallFileRead result = SmallFileRead::Read;
    LARGE_INTEGER size;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        result = SmallFileRead::Unreadable;
    } else if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        result = SmallFileRead::TooLarge;
    } else {
        // Sized by the file, one byte more to tell a file that grew since its size was taken.
        content.resize(static_cast<size_t>(size.QuadPart) + 1);
        size_t done = 0;
        for (;;) {
            if (done == content.size()) {
                if (content.size() > maxBytes) break;
                content.resize(std::min(maxBytes + 1, content.size() * 2));
            }
            DWORD read = 0;
            const DWORD ask = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 20));
            if (!ReadFile(file, &content[done], ask, &read, nullptr)) {
                result = SmallFileRead::Unreadable;
                break;
            }
            if (read == 0) break;
            done += read;
        }
        if (result == SmallFileRead::Read && done > maxBytes) result = SmallFileRead::TooLarge;
        content.resize(result == SmallFileRead::Read ? done : 0);
    }
    CloseHandle(file);
    return result;
}

bool AppendToFile(const std::string& path, uint64_t offset, const std::string& bytes) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size, at;
    bool done = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) &&
                static_cast<uint64_t>(size.QuadPart) == offset;
    const bool ours = done;
    at.QuadPart = static_cast<LONGLONG>(offset);
    done = done && SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    for (size_t written = 0; done && written < bytes.size();) {
        DWORD wrote = 0;
        const DWORD ask = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, 1u << 20));
        done = WriteFile(file, bytes.data() + written, ask, &wrote, nullptr) && wrote > 0;
        written += wrote;
    }
    done = done && FlushFileBuffers(file);
    if (!done && ours && SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) SetEndOfFile(file);
    CloseHandle(file);
    return done;
}

bool RemoveFile(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    if (DeleteFileA(path.c_str())) return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND;
}

}  // namespace platform
