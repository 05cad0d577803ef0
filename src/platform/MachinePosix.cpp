#include "platform/Machine.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {

int32_t ProcessorCount() {
    // The affinity mask, not the machine: a container or taskset may allow fewer.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return count;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int32_t>(online) : 1;
}

uint64_t AvailableMemory() {
    // Free memory alone would leave out the page cache, which reading the
    // frames fills, so MemAvailable; the free pages where it is missing.
    if (FILE* meminfo = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, meminfo))
            found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
        std::fclose(meminfo);
        if (found) return uint64_t(kib) * 1024;
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

namespace {

// File systems whose reads go to another machine (linux/magic.h).
bool IsNetworkFileSystem(uint32_t type) {
    switch (type) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x01021997:  // 9p
        case 0x00C36400:  // Ceph
        case 0x5346414F:  // AFS
        case 0x6B414653:  // kAFS
        case 0x73757245:  // Coda
        case 0x0000564C:  // NCP
        case 0x0BD00BD0:  // Lustre
            return true;
        default:
            return false;
    }
}

constexpr uint32_t kFuseType = 0x65735546;

// A FUSE mount's type as /proc/self/mountinfo gives it ("fuse.sshfs",
// "fuseblk"), found by the device the folder is on; empty when not found.
std::string FuseMountType(const std::string& folder) {
    struct stat status;
    if (stat(folder.c_str(), &status) != 0) return std::string();
    const std::string device = std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
        // id parent major:minor root mount-point options... - type source options
        std::istringstream fields(line);
        std::string id, parent, mountDevice;
        if (!(fields >> id >> parent >> mountDevice) || mountDevice != device) continue;
        const size_t separator = line.find(" - ");
        if (separator == std::string::npos) continue;
        std::istringstream rest(line.substr(separator + 3));
        std::string type;
        if (rest >> type) return type;
    }
    return std::string();
}

// Most FUSE file systems that hold frames reach a server (sshfs, smbnetfs,
// gvfs, rclone, s3fs...), and one taken for a share by mistake only costs
// memory for frames in flight, while a share taken for a disk leaves the
// link idle: every FUSE mount counts as one but those known to be local.
bool IsNetworkFuse(const std::string& type) {
    static const char* const kLocal[] = {"fuseblk",           "fuse.ntfs-3g",  "fuse.exfat", "fuse.bindfs",
                                         "fuse.fuse-overlayfs", "fuse-overlayfs", "fuse.squashfuse",
                                         "fuse.lxcfs",         "fuse.portal"};
    for (const char* local : kLocal)
        if (type == local) return false;
    return true;
}

}  // namespace

bool IsNetworkFolder(const std::string& folder) {
    struct statfs fs;
    if (folder.find('\0') != std::string::npos || statfs(folder.c_str(), &fs) != 0) return false;
    const uint32_t type = static_cast<uint32_t>(fs.f_type);
    if (type == kFuseType) return IsNetworkFuse(FuseMountType(folder));
    return IsNetworkFileSystem(type);
}

}  // namespace platform
