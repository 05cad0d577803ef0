// Times the frames a program writes, from outside it:
//   framewatch DIR COUNT
// Watches DIR with inotify and prints, once per output frame (a name of
// digits and ".bmp", written in place or renamed into DIR), the time it
// was completed in seconds. Creates DIR/.ready once watching, and ends after
// COUNT frames or 10 minutes.
#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

namespace {

bool IsFrameName(const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (!dot || dot == name || std::strcmp(dot, ".bmp") != 0) return false;
    for (const char* p = name; p < dot; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    return true;
}

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: framewatch DIR COUNT\n");
        return 64;
    }
    const std::string dir = argv[1];
    const size_t count = std::strtoul(argv[2], nullptr, 10);
    int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        std::perror("framewatch");
        return 1;
    }
    std::fclose(std::fopen((dir + "/.ready").c_str(), "w"));
    std::set<std::string> seen;
    const double deadline = Now() + 600;
    alignas(inotify_event) char buffer[64 * 1024];
    while (seen.size() < count && Now() < deadline) {
        pollfd ready = {watch, POLLIN, 0};
        if (poll(&ready, 1, 1000) <= 0) continue;
        ssize_t n = read(watch, buffer, sizeof buffer);
        const double at = Now();
        for (ssize_t i = 0; i < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + i);
            if (event->len && IsFrameName(event->name) && seen.insert(event->name).second)
                std::printf("%.6f\n", at);
            i += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return seen.size() == count ? 0 : 1;
}
