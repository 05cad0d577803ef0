// The weighted mean of many frames, one source at a time: each source's
// samples are added, times its weight, into one accumulator, and the mean
// is made once at the end. Integer samples get the floor of the exact mean,
// floor(sum(w * a) / sum(w)); half and float samples the mean rounded once
// to their type. A frame in flight holds one accumulator, whatever the
// number of sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How a frame's samples are stored: 16-bit PNG samples big-endian as the
// file has them, the others in this machine's order.
enum class SampleKind { U8, U16BE, U16, U32, Half, Float };

// A run of samples of one kind; a frame's planes lie end to end.
struct SamplePlane {
    SampleKind kind = SampleKind::U8;
    size_t bytes = 0;
};

// Weights are whole numbers from 1; their sum at most this.
constexpr uint64_t kMostTotalWeight = 0xFFFFFFFFu;

class WeightedMean {
public:
    // Zeroes an accumulator for a frame of these planes and this sum of
    // weights, keeping the memory of the last frame where it is the same.
    void Start(const std::vector<SamplePlane>& planes, uint64_t totalWeight);
    // Adds weight times the samples of bytes that lie at offset of the
    // frame (within one or more planes, on a sample's boundary).
    void Add(size_t offset, const uint8_t* samples, size_t bytes, uint32_t weight);
    // The mean, laid out as the frame, into out.
    void Finish(uint8_t* out) const;
    // Finish for rows: the frame's bytes in rows of rowBytes, each written
    // at rows[y] (a bitmap's rows lie apart).
    void FinishRows(uint8_t* const* rows, size_t rowBytes) const;

private:
    struct Plane {
        SamplePlane samples;
        size_t offset = 0;  // in the frame, in bytes
        size_t first = 0;   // in its accumulator, in samples
        int store = 0;      // short_, narrow_, wide_ or real_
    };
    void FinishPlane(const Plane& plane, size_t from, size_t count, uint8_t* out) const;
    template <typename Sum>
    void FinishNarrow(const Sum* sums, SampleKind kind, size_t size, size_t count, uint8_t* out) const;

    std::vector<Plane> planes_;
    uint64_t total_ = 1;
    uint64_t reciprocal_ = 0;  // floor(2^64 / total) + 1, where total is no power of two
    int shift_ = -1;           // log2 of total where it is a power of two
    std::vector<uint16_t> short_;   // integer sums below 2^16
    std::vector<uint32_t> narrow_;  // integer sums below 2^32
    std::vector<uint64_t> wide_;    // the others
    std::vector<double> real_;      // half and float sums
};

// The weights as the job uses them: each divided by their greatest common
// divisor, which leaves every mean as it is.
std::vector<uint32_t> ReducedWeights(const std::vector<uint32_t>& weights);
// The weights as a run's record keeps them: reduced, and none where all
// weigh alike.
std::vector<uint32_t> RecordedWeights(const std::vector<uint32_t>& weights);
// Whether the sources' mean is the two-source one, (a + b) >> 1: two
// sources of equal weight.
bool IsPlainPair(const std::vector<uint32_t>& weights);

// The half nearest to x (ties to even), overflow to infinity; NaN stays NaN.
uint16_t HalfNearest(double x);
double HalfValue(uint16_t bits);
