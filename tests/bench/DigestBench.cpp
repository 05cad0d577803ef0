// What the ledger's digest costs per frame in place, beside the averaging of
// the same bytes: XXH3-128 over a 1080p and a 4K frame's file bytes in
// memory, as the job takes it after averaging.
//   frame_digest_bench [REPS]    the median of REPS passes of each, per size
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "core/Averaging.h"
#include "framework/FrameDigest.h"

namespace {

double MedianMs(int reps, const std::function<void()>& pass) {
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        pass();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 51;
    const struct {
        const char* name;
        size_t width, height;
    } sizes[] = {{"1080p", 1920, 1080}, {"4K", 3840, 2160}};
    std::printf("size   file bytes   digest ms   GB/s   average ms (same bytes)   digest/average\n");
    for (const auto& size : sizes) {
        const size_t bytes = 54 + size.width * 3 * size.height;
        std::vector<uint8_t> a(bytes), b(bytes), out(bytes);
        for (size_t i = 0; i < bytes; ++i) {
            a[i] = static_cast<uint8_t>(i * 131 + (i >> 11));
            b[i] = static_cast<uint8_t>(i * 71 + (i >> 7));
        }
        volatile uint64_t sink = 0;
        const double digest = MedianMs(reps, [&] { sink = sink + DigestOf(out.data(), out.size()).low; });
        const double average = MedianMs(reps, [&] { AverageBytes(out.data(), a.data(), b.data(), bytes); });
        std::printf("%-6s %10zu   %9.3f   %4.1f   %23.3f   %14.2f\n", size.name, bytes, digest,
                    bytes / digest / 1e6, average, digest / average);
    }
    return 0;
}
