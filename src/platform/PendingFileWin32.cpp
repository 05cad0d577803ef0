// Win32 saves: a temporary file in the target's folder, moved over it.
#include "PendingFile.h"
#include "TemporaryName.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace platform {
namespace {

bool HasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// Creates a new temporary file beside path; its name is returned in temporary.
HANDLE CreateTemporary(const std::string& path, std::string& temporary) {
    size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        temporary = folder + TemporaryFileName(GetCurrentProcessId());
        HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE file, std::initializer_list<ConstBytes> pieces) {
    for (const ConstBytes& piece : pieces) {
        auto* bytes = static_cast<const uint8_t*>(piece.data);
        size_t left = piece.size;
        while (left) {
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) return false;
            bytes += written;
            left -= written;
        }
    }
    return true;
}

}  // namespace

PendingFile::PendingFile(const std::string& path, std::initializer_list<ConstBytes> pieces) : target_(path) {
    if (HasNul(path)) throw FileError("invalid file name");
    // Windows refuses to move over a read-only file, Wine does not: ask first.
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        throw FileError("target cannot be replaced");
    std::string temporary;
    HANDLE file = CreateTemporary(path, temporary);
    if (file == INVALID_HANDLE_VALUE) throw FileError("cannot create file");
    if (!WriteAll(file, pieces)) {
        CloseHandle(file);
        DeleteFileA(temporary.c_str());
        throw FileError("cannot write file");
    }
    temporary_ = std::move(temporary);
    handle_ = reinterpret_cast<intptr_t>(file);
}

// The data reaches the disk before the move can put the file in place:
// NTFS journals the move, not the data.
void PendingFile::Flush() {
    if (temporary_.empty()) throw FileError("nothing to flush");
    if (flushed_) return;
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) {
        Discard();
        throw FileError("cannot write file");
    }
    flushed_ = true;
}

void PendingFile::Commit() {
    Flush();
    // The temporary is opened for nobody else, so a clean-up leaves it
    // alone while it is open; it must be closed to be moved.
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    handle_ = -1;
    if (!CloseHandle(file)) {
        Discard();
        throw FileError("cannot write file");
    }
    // A target open elsewhere makes the move fail and stays as it was.
    // Write-through is documented for a move done as a copy; for the rename
    // within a folder (Wine: a plain rename) FlushFolder makes it durable.
    if (!MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw FileError("cannot replace file");
    }
    temporary_.clear();
}

void PendingFile::Discard() noexcept {
    Close();
    if (!temporary_.empty()) DeleteFileA(temporary_.c_str());
    temporary_.clear();
}

void PendingFile::Close() noexcept {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

void FlushFolder(const std::string& folder) {
    if (HasNul(folder)) throw FileError("invalid folder name");
    // Only a handle opened for writing may be flushed; a folder opens only
    // with backup semantics.
    HANDLE handle = CreateFileA(folder.empty() ? "." : folder.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw FileError("cannot open folder");
    const bool flushed = FlushFileBuffers(handle) != FALSE;
    CloseHandle(handle);
    if (!flushed) throw FileError("cannot flush folder");
}

// A temporary a run still holds is open for nobody else: deleting it fails.
// A run names its temporaries in its record while it still holds them, so
// free, asked first, sees the name of any it has let go of.
bool RemoveTemporaryIfUnused(const std::string& path, const std::function<bool()>& free) {
    return free() && DeleteFileA(path.c_str()) != FALSE;
}

}  // namespace platform
