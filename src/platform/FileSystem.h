// The few file-system and code-page services the job needs: Win32 and POSIX
// side by side, the only place that looks at errno, BOOL or GetLastError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace platform {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether byte starts a double-byte character in the system's ANSI code page.
// POSIX systems are taken as UTF-8, where no byte hides a separator.
bool IsAnsiLeadByte(uint8_t byte);

// The folder text is a search pattern ('*' and '?' in its last component).
// Present when a match is a directory, or a file that is neither hidden
// (POSIX: name starting with ".") nor a system file.
bool FolderExists(const std::string& pattern);

// Creates the last component only; false when anything prevents it.
bool CreateFolder(const std::string& path);

// A file open for reading; others may read it but not write it meanwhile.
class InputFile {
public:
    explicit InputFile(const std::string& path);  // FileError when it cannot be opened
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    uint64_t Size() const { return size_; }
    // Reads up to count bytes at offset; fewer only at the end of the file.
    size_t ReadAt(uint64_t offset, void* buffer, size_t count);

private:
    intptr_t handle_;
    uint64_t size_ = 0;
#ifdef _WIN32
    uint64_t position_ = 0;  // where the last read ended
#endif
};

struct ConstBytes {
    const void* data;
    size_t size;
};

// Memory for frame-sized buffers that live across frames, uninitialised;
// nullptr when there is none. On Linux it comes in huge pages where the
// kernel has them: copying frames in and out of it then walks a fraction of
// the page tables.
void* AllocateFrameMemory(size_t bytes);
void FreeFrameMemory(void* memory);

// Whether a path of this text is within the platform's limits (Windows:
// MAX_PATH characters for the ANSI calls; POSIX: PATH_MAX, NAME_MAX for
// its last name).
bool PathFits(const std::string& path);

// Whether anything, of any kind, is at path.
bool PathExists(const std::string& path);
// Whether the system says nothing is at path (no such file, no such
// folder): false also when it cannot tell (a share's error, no access).
bool PathIsGone(const std::string& path);

// Renames the file from over the file to (both in one folder), replacing
// it; false when it cannot. Durable only after FlushFolder.
bool MoveOver(const std::string& from, const std::string& to);

// Marks a state file as one not to show (Windows: the hidden attribute;
// POSIX: its name already starts with a dot). Only a courtesy: false is no failure.
bool HideFile(const std::string& path);

// What the file system knows a file or folder by, whatever text names it.
struct FileIdentity {
    uint64_t volume = 0;  // POSIX: the device; Windows: the volume's serial number
    uint64_t file = 0;    // POSIX: the inode; Windows: the file index
    uint64_t size = 0;
    bool regular = false;  // a plain file: no folder, link, junction or device
};

// The identity of the folder at path, opened as a folder (a link or a
// junction leads to its target); false when it cannot be opened.
bool FolderIdentity(const std::string& path, FileIdentity& identity);
// The identity of what is at path itself (a link is not followed); false
// when nothing can be opened there, or it is held for nobody else.
bool FileIdentityAt(const std::string& path, FileIdentity& identity);
// The identity of an open file (a PendingFile's handle).
bool FileIdentityOfHandle(intptr_t handle, FileIdentity& identity);

// Whether two folder texts name one folder: "./A", "A/.", a link, another
// case of letters on Windows all name A. Only where either cannot be
// opened are the texts compared (Windows: letters in any case).
bool SameFolder(const std::string& one, const std::string& other);

// A relative path made absolute against the working directory (Windows:
// the system's own full-path rules, "C:x" and "\x" included). An absolute
// text, an empty one, or one the system cannot resolve comes back unchanged,
// for the job's checks to judge.
std::string AbsolutePath(const std::string& text);

// One run at a time replacing frames in a folder: held from the run's start
// to its end. POSIX: flock on the folder itself; Windows: LockFileEx on
// ".zeft-lock", a hidden empty file in it that stays; both let go by the
// system when the process dies, and reach other machines only where the
// share's locks do. Where the system's lock is missing or fails with
// anything but "held", the lock is the file ".zeft-in-place.lock" created
// exclusively. Windows deletes it when its handle closes, also when the
// process dies. POSIX removes it at the end and writes "pid host" in it: one
// a killed process of this machine left is taken over; another machine's is
// waited for until a user removes it (kLockFileName, for the message).
class FolderLock {
public:
    enum class Result {
        Locked,
        Busy,      // the system's lock is held by another run
        FileHeld,  // the lock file is there: another run's, or one a killed run left
        Failed     // neither lock can be taken (a folder that takes no file)
    };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Without waiting.
    Result TryLock(const std::string& folder);
    void Unlock() noexcept;

private:
    Result TryLockFile(const std::string& folder);

    intptr_t handle_ = -1;
    std::string lockFile_;  // POSIX: the lock file this lock created, to remove at its end
};

extern const char kLockFileName[];

}  // namespace platform
