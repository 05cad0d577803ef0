// What the machine offers a job that works on several frames at once.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Processors this process may run on; at least 1.
int32_t ProcessorCount();

// Physical memory that can be had without pushing other programs out
// (Linux: MemAvailable; Windows: the available physical memory); 0 when
// unknown.
uint64_t AvailableMemory();

// Whether the folder lies on a file system reached over a network (an SMB
// or NFS share, sshfs, smbnetfs, gvfs...): there every read waits for a
// round trip, and it takes many reads in flight to keep the link busy.
// False for a local disk and whenever the system cannot tell.
bool IsNetworkFolder(const std::string& folder);

}  // namespace platform
