/*
 * Reads a whole file through one handle, which is asked for its kind and size before any byte is
 * taken, and deletes files by name. The read passes through a local buffer, so the caller's
 * content stays empty unless the result is Read.
 */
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
        // A missing folder on the way counts as a missing file; a refusal, such as a sharing
        // violation, does not, since the file may well be there.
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
        // One byte more than allowed tells a file that grew since its size was taken.
        std::vector<char> buffer(maxBytes + 1);
        size_t done = 0;
        while (done < buffer.size()) {
            DWORD read = 0;
            // ReadFile counts in a DWORD, which can be narrower than size_t, so large buffers are
            // read in pieces: 2621441 bytes are asked for as 1048576, 1048576 and 524289.
            const DWORD ask = static_cast<DWORD>(std::min<size_t>(buffer.size() - done, 1u << 20));
            if (!ReadFile(file, buffer.data() + done, ask, &read, nullptr)) {
                result = SmallFileRead::Unreadable;
                break;
            }
            if (read == 0) break;
            done += read;
        }
        if (result == SmallFileRead::Read && done > maxBytes) result = SmallFileRead::TooLarge;
        // The length comes from the bytes read, not from the size taken earlier, so a file that
        // shrank meanwhile gives its shorter content.
        if (result == SmallFileRead::Read) content.assign(buffer.data(), done);
    }
    CloseHandle(file);
    return result;
}

bool RemoveFile(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    if (DeleteFileA(path.c_str())) return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND;
}

}  // namespace platform
