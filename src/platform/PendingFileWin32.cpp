// Win32 saves: a temporary file in the target's folder, moved over it.
#include "PendingFile.h"
#include "TemporaryName.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

bool HasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// Creates a new temporary file beside path; its name is returned in temporary.
HANDLE CreateTemporary(const std::string& path, DWORD attributes, std::string& temporary) {
    size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        temporary = folder + TemporaryFileName(GetCurrentProcessId());
        // Opened for nobody else, so a clean-up cannot delete it while it is
        // held; with DELETE access, so that it is renamed into place held.
        HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  attributes | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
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

// The path as the kernel names it (\??\C:\..., \??\UNC\server\...),
// which a rename through a handle needs; empty when it has none.
std::wstring KernelPath(const std::string& path) {
    const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], length);
    const DWORD fullLength = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (fullLength == 0) return std::wstring();
    std::wstring full(fullLength, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), fullLength, &full[0], nullptr);
    if (written == 0 || written >= fullLength) return std::wstring();
    full.resize(written);
    if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0)
        return L"\\??\\" + full.substr(4);
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\??\\UNC\\" + full.substr(2);
    return L"\\??\\" + full;
}

// Not in every header: the rename with flags (Windows 10 1709 and later).
constexpr FILE_INFO_BY_HANDLE_CLASS kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// Renames the open file over target. With POSIX semantics a target that
// others hold open (shared for deletion, as readers of the run record do) is
// replaced too, and they go on reading what they opened; the plain rename
// where the system or the file system lacks them.
bool RenameHeld(HANDLE file, const std::wstring& target) {
    const size_t nameBytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, target.c_str(), nameBytes + sizeof(wchar_t));
    // Flags and ReplaceIfExists share the first field.
    const DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    const DWORD size = static_cast<DWORD>(buffer.size());
    if (SetFileInformationByHandle(file, kFileRenameInfoEx, info, size)) return true;
    std::memset(buffer.data(), 0, sizeof flags);
    info->ReplaceIfExists = TRUE;
    return SetFileInformationByHandle(file, FileRenameInfo, info, size) != FALSE;
}

// Others may hold the target for a moment: a run reading the records at
// its start, a virus scanner or an indexer looking at a new file. The move
// waits for them, up to about two seconds; a target held for good still
// fails.
constexpr int kMoveAttempts = 100;
constexpr DWORD kMovePauseMs = 20;

bool MoveWhenFree(const std::string& temporary, const std::string& target) {
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
        const DWORD error = GetLastError();
        if (attempt == kMoveAttempts || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
            return false;
        Sleep(kMovePauseMs);
    }
}

}  // namespace

PendingFile::PendingFile(const std::string& path, std::initializer_list<ConstBytes> pieces, Shown shown)
    : target_(path) {
    if (HasNul(path)) throw FileError("invalid file name");
    // Windows refuses to move over a read-only file, Wine does not: ask first.
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        throw FileError("target cannot be replaced");
    std::string temporary;
    HANDLE file = CreateTemporary(path, shown == Shown::Hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL, temporary);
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
    // Renamed while held, so that no instant leaves it closed and not in
    // place, where another run's clean-up could delete it. The rename is
    // durable after FlushFolder.
    const std::wstring target = KernelPath(target_);
    if (!target.empty() && RenameHeld(reinterpret_cast<HANDLE>(handle_), target)) {
        temporary_.clear();
        Close();
        return;
    }
    // Refused where the target is open elsewhere and the system lacks POSIX
    // semantics (before Windows 10 1709, FAT, most shares, Wine), and where
    // the file system cannot rename an open file (Wine on a share mounted
    // through FUSE): closed, then moved. In that instant the run record,
    // which names the temporary before its group's renames, keeps it from a
    // clean-up. A target that stays open elsewhere makes the move fail and
    // stays as it was.
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    handle_ = -1;
    if (!CloseHandle(file)) {
        Discard();
        throw FileError("cannot write file");
    }
    if (!MoveWhenFree(temporary_, target_)) throw FileError("cannot replace file");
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

// Taken for this process alone, with the right to delete it, before free is
// asked: a temporary a run still holds cannot be opened so, and a run names
// its temporaries (in its record or ledger) while it still holds them, so
// free, asked only now, sees the name of any it has let go of. The deletion
// goes through this handle: no run can open the file between the answer
// and the deletion (asked first and deleted by name, a temporary a run
// named and closed meanwhile was deleted).
bool RemoveTemporaryIfUnused(const std::string& path, const std::function<bool()>& free) {
    const HANDLE file = CreateFileA(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool removed = false;
    if (free()) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        removed = SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
    }
    CloseHandle(file);
    return removed;
}

}  // namespace platform
