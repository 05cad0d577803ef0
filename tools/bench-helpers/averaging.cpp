// Averaging alone against a memcpy of the same frame, both in memory:
//   averaging [WIDTH HEIGHT [REPETITIONS]]   (default 3840 2160 41)
// Runs the job's own AverageBytes row by row, as the job does, and prints
// "memcpy_ms average_ms ratio" (medians).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Averaging.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Work>
double Ms(Work work) {
    Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const size_t width = argc > 2 ? std::strtoul(argv[1], nullptr, 10) : 3840;
    const size_t height = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2160;
    const int repetitions = argc > 3 ? std::atoi(argv[3]) : 41;
    const size_t rowBytes = width * 3, stride = (rowBytes + 3) & ~size_t(3);
    const size_t bytes = stride * height;
    std::vector<uint8_t> a(bytes), b(bytes), out(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        a[i] = uint8_t(i * 7 + (i >> 9));
        b[i] = uint8_t(i * 13 + (i >> 11));
    }
    // Every page touched once before timing.
    std::memcpy(out.data(), a.data(), bytes);

    // Copy and averaging alternate, so a busy neighbour slows both alike;
    // the ratio is the median of the pairs' ratios.
    std::vector<double> copies, averages, ratios;
    for (int i = 0; i < repetitions; ++i) {
        copies.push_back(Ms([&] { std::memcpy(out.data(), a.data(), bytes); }));
        averages.push_back(Ms([&] {
            for (size_t row = 0; row < height; ++row)
                AverageBytes(out.data() + row * stride, a.data() + row * stride, b.data() + row * stride, rowBytes);
        }));
        ratios.push_back(averages.back() / copies.back());
    }
    // Keeps the work observable and checks one byte pair.
    size_t probe = bytes / 2 - bytes / 2 % stride;
    if (out[probe] != uint8_t((a[probe] + b[probe]) >> 1)) {
        std::fprintf(stderr, "averaging: wrong result\n");
        return 1;
    }
    std::printf("%.3f %.3f %.3f\n", Median(copies), Median(averages), Median(ratios));
    return 0;
}
