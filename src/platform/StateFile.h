// Small files a run keeps beside its frames (the record of an unfinished
// run, the ledger): read whole, judged by their reader, appended to,
// removed when done with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class SmallFileRead { Read, Missing, TooLarge, Unreadable };

// The whole content of the file at path, if it holds at most maxBytes; a
// file that grows past maxBytes while it is read is TooLarge as well. The
// memory taken is what the file holds, whatever maxBytes. Only
// a regular file is read, never a device or a pipe (a name in a folder of
// frames may be anything). Opened so that others may still write, rename
// or remove it meanwhile.
SmallFileRead ReadSmallFile(const std::string& path, size_t maxBytes, std::string& content);

// Appends bytes to the regular file at path, which holds offset bytes, and
// makes them durable; false on any failure, the file cut back to offset
// where it can be (or when it no longer holds offset bytes: another wrote it).
bool AppendToFile(const std::string& path, uint64_t offset, const std::string& bytes);

// False when the file is there and stays: a file already gone counts as removed.
bool RemoveFile(const std::string& path);

}  // namespace platform
