// Runs in the guest beside the program whose power is cut and records, every
// few milliseconds, the system call each of its threads is in, so the host
// can tell where a cut fell (in a flush, a rename, a write, between them):
//   cut-watch LOG NAME...
// Watches the processes whose command name is one of NAMEs (and their
// threads); appends a line "UPTIME NAME:CALL ..." to LOG whenever the calls
// change. LOG lies on the shared folder, whose writes reach the host at once,
// so the last line before the cut is the state the cut met. Static, built on
// the host; 32-bit processes (Wine) have their own call numbers.
#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const std::map<long, const char*> kCalls64 = {
    {0, "read"},       {1, "write"},     {3, "close"},        {17, "pread"},    {18, "pwrite"},
    {19, "readv"},     {20, "writev"},   {74, "fsync"},       {75, "fdatasync"}, {82, "rename"},
    {87, "unlink"},    {202, "futex"},   {230, "sleep"},      {257, "openat"},  {263, "unlinkat"},
    {264, "renameat"}, {285, "fallocate"}, {316, "renameat2"}, {7, "poll"},     {232, "epoll_wait"},
    {23, "select"},    {270, "pselect"}, {271, "ppoll"},      {45, "recvfrom"}, {47, "recvmsg"},
    {46, "sendmsg"},   {61, "wait4"},     {277, "sync_file_range"}, {306, "syncfs"}, {162, "sync"},
    {296, "pwritev"},
};
const std::map<long, const char*> kCalls32 = {
    {3, "read"},        {4, "write"},      {6, "close"},        {180, "pread"},    {181, "pwrite"},
    {145, "readv"},     {146, "writev"},   {118, "fsync"},      {148, "fdatasync"}, {38, "rename"},
    {10, "unlink"},     {240, "futex"},    {422, "futex"},      {162, "sleep"},    {267, "sleep"},
    {407, "sleep"},     {295, "openat"},   {301, "unlinkat"},   {302, "renameat"}, {353, "renameat2"},
    {324, "fallocate"}, {168, "poll"},     {309, "ppoll"},      {102, "socketcall"}, {372, "recvmsg"},
    {370, "sendmsg"},   {256, "epoll_wait"}, {142, "select"},   {114, "wait4"},
    {314, "sync_file_range"}, {344, "syncfs"}, {36, "sync"},    {334, "pwritev"},
};

std::string ReadSmall(const std::string& path) {
    char buffer[256];
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

bool Is32Bit(const std::string& pid) {
    char header[5] = {};
    int fd = open(("/proc/" + pid + "/exe").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = read(fd, header, 5) == 5;
    close(fd);
    return ok && header[4] == 1;
}

// One word for what a thread does: its call by name, "run" on the processor.
std::string Call(const std::string& syscallLine, bool is32) {
    if (syscallLine.compare(0, 7, "running") == 0) return "run";
    char* end = nullptr;
    long number = std::strtol(syscallLine.c_str(), &end, 10);
    if (end == syscallLine.c_str()) return "?";
    if (number < 0) return "user";
    const auto& table = is32 ? kCalls32 : kCalls64;
    auto found = table.find(number);
    return found != table.end() ? found->second : std::to_string(number);
}

std::string Snapshot(const std::vector<std::string>& names) {
    std::string state;
    DIR* proc = opendir("/proc");
    if (!proc) return state;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const std::string pid = entry->d_name;
        std::string comm = ReadSmall("/proc/" + pid + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        bool watched = false;
        for (const std::string& name : names) watched = watched || comm == name;
        if (!watched) continue;
        const bool is32 = Is32Bit(pid);
        std::map<std::string, int> calls;
        if (DIR* tasks = opendir(("/proc/" + pid + "/task").c_str())) {
            while (dirent* task = readdir(tasks)) {
                if (task->d_name[0] == '.') continue;
                ++calls[Call(ReadSmall("/proc/" + pid + "/task/" + task->d_name + "/syscall"), is32)];
            }
            closedir(tasks);
        }
        state += " " + comm + ":";
        bool first = true;
        for (const auto& call : calls) {
            state += (first ? "" : ",") + call.first + (call.second > 1 ? "x" + std::to_string(call.second) : "");
            first = false;
        }
    }
    closedir(proc);
    return state;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: cut-watch LOG NAME...\n");
        return 64;
    }
    int log = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) return 1;
    const std::vector<std::string> names(argv + 2, argv + argc);
    std::string last;
    for (;;) {
        std::string state = Snapshot(names);
        if (state != last) {
            timespec now;
            clock_gettime(CLOCK_BOOTTIME, &now);
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%ld.%03ld", static_cast<long>(now.tv_sec), now.tv_nsec / 1000000);
            const std::string line = stamp + state + "\n";
            if (write(log, line.data(), line.size()) < 0) return 1;
            last = state;
        }
        timespec pause = {0, 2 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}
