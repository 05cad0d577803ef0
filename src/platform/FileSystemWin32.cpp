// Win32 file services, through the ANSI entry points: folder texts are
// bytes of the ANSI code page, exactly as the user typed them.
#include "FileSystem.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

bool HasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

bool Qualifies(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    return (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

// Handles of one kind closed on every path.
class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    ~FindHandle() { if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_); }
    HANDLE Get() const { return handle_; }
private:
    HANDLE handle_;
};

HANDLE AsHandle(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

bool FolderExists(const std::string& pattern) {
    if (HasNul(pattern)) return false;
    WIN32_FIND_DATAA found;
    FindHandle search(FindFirstFileA(pattern.c_str(), &found));
    if (search.Get() == INVALID_HANDLE_VALUE) return false;
    do {
        if (Qualifies(found.dwFileAttributes)) return true;
    } while (FindNextFileA(search.Get(), &found));
    return false;
}

bool CreateFolder(const std::string& path) {
    return !HasNul(path) && CreateDirectoryA(path.c_str(), nullptr) != FALSE;
}

InputFile::InputFile(const std::string& path) : handle_(-1) {
    if (HasNul(path)) throw FileError("invalid file name");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw FileError("cannot open file");
    LARGE_INTEGER size;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        throw FileError("not a file");
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    size_ = static_cast<uint64_t>(size.QuadPart);
}

InputFile::~InputFile() {
    CloseHandle(AsHandle(handle_));
}

// A read that starts elsewhere moves the file pointer first: a read at an
// offset through an OVERLAPPED costs Wine a call to its server on top of
// the read, a seek costs it none, and the handle is synchronous and read by
// one thread at a time. One that starts where the last one ended needs no
// seek at all.
size_t InputFile::ReadAt(uint64_t offset, void* buffer, size_t count) {
    size_t done = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const uint64_t position = offset + done;
        if (position != position_) {
            LARGE_INTEGER at;
            at.QuadPart = static_cast<LONGLONG>(position);
            if (!SetFilePointerEx(AsHandle(handle_), at, nullptr, FILE_BEGIN)) {
                position_ = UINT64_MAX;
                throw FileError("read failed");
            }
            position_ = position;
        }
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
        DWORD read = 0;
        if (!ReadFile(AsHandle(handle_), bytes + done, chunk, &read, nullptr)) {
            position_ = UINT64_MAX;  // unknown: the next read seeks
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            throw FileError("read failed");
        }
        position_ = position + read;
        if (read == 0) break;
        done += read;
    }
    return done;
}

// Large pages need a privilege that ordinary users lack.
void* AllocateFrameMemory(size_t bytes) {
    return std::malloc(bytes ? bytes : 1);
}

void FreeFrameMemory(void* memory) {
    std::free(memory);
}

namespace {

bool IsSlash(char c) {
    return c == '\\' || c == '/';
}

// A drive letter with its root ("C:\") or a UNC path ("\\server\share").
// The first two bytes are ASCII in every ANSI code page, never a trail byte.
bool IsAbsolute(const std::string& text) {
    const bool driveRoot = text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) &&
                           text[1] == ':' && IsSlash(text[2]);
    const bool unc = text.size() >= 2 && IsSlash(text[0]) && IsSlash(text[1]);
    return driveRoot || unc;
}

}  // namespace

std::string AbsolutePath(const std::string& text) {
    if (text.empty() || IsAbsolute(text)) return text;
    const DWORD needed = GetFullPathNameA(text.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return text;
    std::string full(needed, '\0');
    const DWORD written = GetFullPathNameA(text.c_str(), needed, &full[0], nullptr);
    if (written == 0 || written >= needed) return text;
    full.resize(written);
    return full;
}

bool PathFits(const std::string& path) {
    const int characters = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    return characters > 0 && characters < MAX_PATH;
}

bool PathExists(const std::string& path) {
    return path.find('\0') == std::string::npos && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool PathIsGone(const std::string& path) {
    if (HasNul(path) || GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool MoveOver(const std::string& from, const std::string& to) {
    return from.find('\0') == std::string::npos && to.find('\0') == std::string::npos &&
           MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

namespace {

// ReFS keeps 128-bit file IDs, of which the file index is only a part:
// two files may share one. Where the volume gives the whole ID it counts,
// its halves folded into one number (NTFS's high half is zero: the index
// as before), with the size and attributes beside it. GetFileInformationByHandle
// only where the whole ID is missing (before Windows 8, some file systems):
// it asks for the volume's serial number once more (under Wine, a round trip
// to the mount manager's service for each).
bool IdentityOf(HANDLE handle, FileIdentity& identity, bool& folder) {
    FILE_ID_INFO whole;
    FILE_STANDARD_INFO standard;
    FILE_BASIC_INFO basic;
    DWORD attributes;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &whole, sizeof whole) &&
        GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
        GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        uint64_t low = 0, high = 0;
        std::memcpy(&low, whole.FileId.Identifier, sizeof low);
        std::memcpy(&high, whole.FileId.Identifier + sizeof low, sizeof high);
        identity.volume = whole.VolumeSerialNumber;
        identity.file = low ^ (high * 0x9E3779B97F4A7C15u);
        identity.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
        attributes = basic.FileAttributes;
    } else {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(handle, &info)) return false;
        identity.volume = info.dwVolumeSerialNumber;
        identity.file = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        identity.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
        attributes = info.dwFileAttributes;
    }
    identity.regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                       GetFileType(handle) == FILE_TYPE_DISK;
    folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

// Opened for its attributes only, and shared every way, so that no run's
// reads, writes or renames are disturbed meanwhile.
bool IdentityOfPath(const std::string& path, DWORD flags, FileIdentity& identity, bool& folder) {
    if (path.empty() || HasNul(path)) return false;
    HANDLE handle = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = IdentityOf(handle, identity, folder);
    CloseHandle(handle);
    return known;
}

// The second byte of a double-byte character (Shift-JIS: 0x40 to 0xFC) is
// no letter: 'A' to 'Z' there are parts of other characters.
std::string LowerAscii(std::string text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char& c = text[i];
        if (IsAnsiLeadByte(static_cast<uint8_t>(c)) && i + 1 < text.size()) {
            ++i;
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

bool FolderIdentity(const std::string& path, FileIdentity& identity) {
    bool folder = false;
    return IdentityOfPath(path, 0, identity, folder) && folder;
}

bool FileIdentityAt(const std::string& path, FileIdentity& identity) {
    bool folder = false;
    return IdentityOfPath(path, FILE_FLAG_OPEN_REPARSE_POINT, identity, folder);
}

bool FileIdentityOfHandle(intptr_t handle, FileIdentity& identity) {
    bool folder = false;
    return handle != -1 && IdentityOf(AsHandle(handle), identity, folder);
}

// Texts only where a folder cannot be opened: the job's own, each ending in
// one separator; Windows ignores the case of letters.
bool SameFolder(const std::string& one, const std::string& other) {
    FileIdentity first, second;
    if (FolderIdentity(one, first) && FolderIdentity(other, second))
        return first.volume == second.volume && first.file == second.file;
    return LowerAscii(one) == LowerAscii(other);
}

// Attributes are no data: a file open for nobody else may still get them.
bool HideFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           SetFileAttributesA(path.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN) != FALSE;
}

const char kLockFileName[] = ".zeft-in-place.lock";

FolderLock::~FolderLock() { Unlock(); }

namespace {

std::string InFolder(const std::string& folder, const char* name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path + name;
}

}  // namespace

FolderLock::Result FolderLock::TryLock(const std::string& folder) {
    Unlock();
    const HANDLE file = CreateFileA(InFolder(folder, ".zeft-lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return TryLockFile(folder);
    OVERLAPPED at{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE) {
        handle_ = reinterpret_cast<intptr_t>(file);
        return Result::Locked;
    }
    const DWORD error = GetLastError();
    CloseHandle(file);
    // A share that keeps no byte-range locks: only a file that exists or not holds the folder then.
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Result::Busy : TryLockFile(folder);
}

FolderLock::Result FolderLock::TryLockFile(const std::string& folder) {
    const std::string path = InFolder(folder, kLockFileName);
    // Held open, deleted on its close: the system removes it when the process dies.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_WRITE_THROUGH | FILE_FLAG_DELETE_ON_CLOSE,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS ? Result::FileHeld : Result::Failed;
    handle_ = reinterpret_cast<intptr_t>(file);
    return Result::Locked;
}

void FolderLock::Unlock() noexcept {
    if (handle_ == -1) return;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));  // its lock, or the lock file, goes with it
    handle_ = -1;
}

}  // namespace platform
