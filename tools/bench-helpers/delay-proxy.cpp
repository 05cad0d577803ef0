// A link of a given round trip and rate between two loopback ports:
//   delay-proxy LISTEN_ADDRESS LISTEN_PORT TARGET_PORT RTT_MS RATE_MB_S PORT_FILE
// Listens on LISTEN_ADDRESS:LISTEN_PORT, a loopback address (port 0: a free
// one; the port is written to PORT_FILE once it listens) and forwards every connection to 127.0.0.1:TARGET_PORT. Whatever one side
// sends arrives at the other half a round trip later, one way at a time; with
// a rate (in 10^6 bytes a second, each way; 0: none) no more than that
// crosses per second, as over a cable of that speed, and the delay comes on
// top. A closed or failed side closes the other once what was in flight has
// arrived. Runs until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
    std::vector<char> bytes;  // empty: the sender closed its side
    Clock::time_point due;
};

// What is on the wire one way: bounded, as a real link holds only so much
// before the sender's window fills and the sender waits.
class Wire {
public:
    void Push(Chunk chunk) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return held_ < kMaxHeld || broken_; });
        held_ += chunk.bytes.size();
        chunks_.push_back(std::move(chunk));
        changed_.notify_all();
    }
    bool Pop(Chunk& chunk) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !chunks_.empty() || broken_; });
        if (broken_) return false;
        chunk = std::move(chunks_.front());
        chunks_.pop_front();
        held_ -= chunk.bytes.size();
        changed_.notify_all();
        return true;
    }
    void Break() {
        std::lock_guard<std::mutex> lock(mutex_);
        broken_ = true;
        changed_.notify_all();
    }

private:
    static constexpr size_t kMaxHeld = size_t(16) << 20;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> chunks_;
    size_t held_ = 0;
    bool broken_ = false;
};

Clock::duration oneWay;
double bytesPerSecond = 0;  // 0: no cap

void Receive(int from, Wire& wire) {
    for (;;) {
        std::vector<char> bytes(64 << 10);
        const ssize_t n = recv(from, bytes.data(), bytes.size(), 0);
        if (n <= 0) {
            wire.Push(Chunk{{}, Clock::now() + oneWay});
            return;
        }
        bytes.resize(size_t(n));
        wire.Push(Chunk{std::move(bytes), Clock::now() + oneWay});
    }
}

bool SendAll(int to, const std::vector<char>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(to, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Delivers each chunk when it is due and, under a cap, no sooner than the
// cable could have carried it after the one before.
void Deliver(Wire& wire, int from, int to) {
    Clock::time_point cableFree = Clock::now();
    Chunk chunk;
    while (wire.Pop(chunk)) {
        Clock::time_point at = chunk.due;
        if (bytesPerSecond > 0) {
            const auto carrying = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(double(chunk.bytes.size()) / bytesPerSecond));
            cableFree = std::max(cableFree, chunk.due - oneWay) + carrying;
            at = std::max(at, cableFree + oneWay);
        }
        std::this_thread::sleep_until(at);
        if (chunk.bytes.empty()) {
            shutdown(to, SHUT_WR);
            return;
        }
        if (!SendAll(to, chunk.bytes)) break;
    }
    // The receiving side is gone: the sending side learns it as from a reset.
    wire.Break();
    shutdown(from, SHUT_RDWR);
    shutdown(to, SHUT_RDWR);
}

int ConnectTarget(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

void NoDelay(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void Serve(int client, int targetPort) {
    const int server = ConnectTarget(targetPort);
    if (server < 0) {
        close(client);
        return;
    }
    NoDelay(client);
    NoDelay(server);
    auto up = std::make_shared<Wire>(), down = std::make_shared<Wire>();
    std::thread receiveUp(Receive, client, std::ref(*up));
    std::thread receiveDown(Receive, server, std::ref(*down));
    std::thread deliverUp(Deliver, std::ref(*up), client, server);
    std::thread deliverDown(Deliver, std::ref(*down), server, client);
    deliverUp.join();
    deliverDown.join();
    shutdown(client, SHUT_RDWR);
    shutdown(server, SHUT_RDWR);
    up->Break();
    down->Break();
    receiveUp.join();
    receiveDown.join();
    close(client);
    close(server);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: delay-proxy LISTEN_ADDRESS LISTEN_PORT TARGET_PORT RTT_MS RATE_MB_S PORT_FILE\n");
        return 64;
    }
    const int targetPort = std::atoi(argv[3]);
    oneWay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(std::atof(argv[4]) / 2));
    bytesPerSecond = std::atof(argv[5]) * 1e6;
    const char* portFile = argv[6];
    signal(SIGPIPE, SIG_IGN);

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(argv[2])));
    if (inet_pton(AF_INET, argv[1], &address.sin_addr) != 1 || (ntohl(address.sin_addr.s_addr) >> 24) != 127) {
        std::fprintf(stderr, "delay-proxy: %s is no loopback address\n", argv[1]);
        return 64;
    }
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("delay-proxy: listen");
        return 1;
    }
    // Written whole under another name and renamed: a reader sees no half port.
    const std::string partial = std::string(portFile) + ".part";
    FILE* file = std::fopen(partial.c_str(), "w");
    if (!file || std::fprintf(file, "%d\n", ntohs(address.sin_port)) < 0 || std::fclose(file) != 0 ||
        std::rename(partial.c_str(), portFile) != 0) {
        std::perror(portFile);
        return 1;
    }
    for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        std::thread(Serve, client, targetPort).detach();
    }
}
