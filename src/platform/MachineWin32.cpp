#include "platform/Machine.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace platform {

int32_t ProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int32_t count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int32_t>(info.dwNumberOfProcessors) : 1;
}

uint64_t AvailableMemory() {
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
}

namespace {

// \\server\share\... and \\?\UNC\server\share\... name a share by their
// form alone; \\?\C:\ and \\.\ devices are local names.
bool IsUncPath(const std::string& path) {
    if (path.size() < 3 || path[0] != '\\' || path[1] != '\\') return false;
    if (path[2] != '?' && path[2] != '.') return true;
    return path.size() >= 8 && path[3] == '\\' && _strnicmp(path.c_str() + 4, "UNC\\", 4) == 0;
}

// Redirectors that report a fixed drive for what is still a share.
bool IsNetworkFileSystemName(const char* name) {
    static const char* const kNames[] = {"NFS", "9P", "SSHFS"};
    for (const char* network : kNames)
        if (_stricmp(name, network) == 0) return true;
    return false;
}

}  // namespace

bool IsNetworkFolder(const std::string& folder) {
    if (folder.empty() || folder.find('\0') != std::string::npos) return false;
    if (IsUncPath(folder)) return true;
    // The volume the folder is on: a drive's root, or a folder a volume is mounted on.
    std::vector<char> root(folder.size() + MAX_PATH + 1);
    if (!GetVolumePathNameA(folder.c_str(), root.data(), static_cast<DWORD>(root.size()))) return false;
    if (IsUncPath(root.data()) || GetDriveTypeA(root.data()) == DRIVE_REMOTE) return true;
    char fileSystem[MAX_PATH + 1] = {};
    return GetVolumeInformationA(root.data(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem, sizeof fileSystem) &&
           IsNetworkFileSystemName(fileSystem);
}

}  // namespace platform
