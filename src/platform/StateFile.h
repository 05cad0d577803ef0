// Small files a run keeps beside its frames (the record of an unfinished
// run): read whole, judged by their reader, removed when done with.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class SmallFileRead { Read, Missing, TooLarge, Unreadable };

// The whole content of the file at path, if it holds at most maxBytes; a
// file that grows past maxBytes while it is read is TooLarge as well. Only
// a regular file is read, never a device or a pipe (a name in a folder of
// frames may be anything). Opened so that others may still write, rename
// or remove it meanwhile.
SmallFileRead ReadSmallFile(const std::string& path, size_t maxBytes, std::string& content);

// False when the file is there and stays: a file already gone counts as removed.
bool RemoveFile(const std::string& path);

}  // namespace platform
