#include "core/WeightedMean.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace {

enum Store { kShort, kNarrow, kWide, kReal };

size_t SampleBytes(SampleKind kind) {
    switch (kind) {
        case SampleKind::U8: return 1;
        case SampleKind::U16BE:
        case SampleKind::U16:
        case SampleKind::Half: return 2;
        case SampleKind::U32:
        case SampleKind::Float: return 4;
    }
    return 1;
}

uint64_t LargestSample(SampleKind kind) {
    switch (kind) {
        case SampleKind::U8: return 0xFF;
        case SampleKind::U16BE:
        case SampleKind::U16: return 0xFFFF;
        default: return 0xFFFFFFFFu;
    }
}

// The narrowest sum that cannot overflow: a frame in flight holds its sums,
// and 8-bit samples of up to 257 sources of weight 1 sum in 16 bits.
Store StoreOf(SampleKind kind, uint64_t totalWeight) {
    if (kind == SampleKind::Half || kind == SampleKind::Float) return kReal;
    const uint64_t largest = LargestSample(kind) * totalWeight;
    return largest <= 0xFFFFu ? kShort : largest <= 0xFFFFFFFFu ? kNarrow : kWide;
}

template <typename T>
T Load(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
void Put(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// The exact error of the product a * b, which SSE doubles round once
// (Dekker): p + error == a * b.
double ProductError(double a, double b, double p) {
    const double split = 134217729.0;  // 2^27 + 1
    const double ca = split * a, cb = split * b;
    const double ah = ca - (ca - a), al = a - ah;
    const double bh = cb - (cb - b), bl = b - bh;
    return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// sum / total rounded toward zero with the lost bits kept as the lowest
// (round to odd): rounded again to float or half it gives what one
// rounding of the quotient would, as 53 bits are more than two beyond theirs.
double OddQuotient(double sum, double total) {
    double q = sum / total;
    if (!std::isfinite(q) || q == 0) return q;
    const double p = q * total;
    // sum - p is exact (they lie within a factor of two), and the sign of
    // the remainder survives the last subtraction's rounding.
    const double remainder = (sum - p) - ProductError(q, total, p);
    if (remainder == 0) return q;
    if ((remainder < 0) == (q > 0)) q = std::nextafter(q, 0.0);
    uint64_t bits = Load<uint64_t>(reinterpret_cast<const uint8_t*>(&q));
    bits |= 1;
    std::memcpy(&q, &bits, sizeof q);
    return q;
}

// q's float: a double rounded to odd rounds to the nearest float once.
float NearestFloat(double oddQuotient) { return float(oddQuotient); }

template <typename Sum>
void AddIntegers(Sum* sums, SampleKind kind, const uint8_t* samples, size_t count, uint32_t weight) {
    switch (kind) {
        case SampleKind::U8:
            for (size_t i = 0; i < count; ++i) sums[i] += Sum(weight) * samples[i];
            break;
        case SampleKind::U16BE:
            for (size_t i = 0; i < count; ++i)
                sums[i] += Sum(weight) * (uint32_t(samples[2 * i]) << 8 | samples[2 * i + 1]);
            break;
        case SampleKind::U16:
            for (size_t i = 0; i < count; ++i) sums[i] += Sum(weight) * Load<uint16_t>(samples + 2 * i);
            break;
        case SampleKind::U32:
            for (size_t i = 0; i < count; ++i) sums[i] += Sum(weight) * Load<uint32_t>(samples + 4 * i);
            break;
        default: break;
    }
}

void AddReals(double* sums, SampleKind kind, const uint8_t* samples, size_t count, uint32_t weight) {
    const double w = weight;
    if (kind == SampleKind::Float) {
        for (size_t i = 0; i < count; ++i) sums[i] += w * double(Load<float>(samples + 4 * i));
    } else {
        for (size_t i = 0; i < count; ++i) sums[i] += w * HalfValue(Load<uint16_t>(samples + 2 * i));
    }
}

void PutInteger(uint8_t* at, SampleKind kind, uint64_t mean) {
    switch (kind) {
        case SampleKind::U8: *at = uint8_t(mean); break;
        case SampleKind::U16BE:
            at[0] = uint8_t(mean >> 8);
            at[1] = uint8_t(mean);
            break;
        case SampleKind::U16: Put(at, uint16_t(mean)); break;
        case SampleKind::U32: Put(at, uint32_t(mean)); break;
        default: break;
    }
}

}  // namespace

void WeightedMean::Start(const std::vector<SamplePlane>& planes, uint64_t totalWeight) {
    if (totalWeight == 0 || totalWeight > kMostTotalWeight) throw std::invalid_argument("weights out of range");
    total_ = totalWeight;
    shift_ = -1;
    if ((total_ & (total_ - 1)) == 0) {
        shift_ = 0;
        while ((uint64_t(1) << shift_) != total_) ++shift_;
    } else {
        reciprocal_ = UINT64_MAX / total_ + 1;
    }
    planes_.clear();
    size_t sizes[4] = {0, 0, 0, 0};
    size_t offset = 0;
    for (const SamplePlane& samples : planes) {
        Plane plane;
        plane.samples = samples;
        plane.offset = offset;
        plane.store = StoreOf(samples.kind, total_);
        plane.first = sizes[plane.store];
        sizes[plane.store] += samples.bytes / SampleBytes(samples.kind);
        offset += samples.bytes;
        planes_.push_back(plane);
    }
    short_.assign(sizes[kShort], 0);
    narrow_.assign(sizes[kNarrow], 0);
    wide_.assign(sizes[kWide], 0);
    // -0 + x is x for every x, +0 too: a sum of negative zeros stays one.
    real_.assign(sizes[kReal], -0.0);
}

void WeightedMean::Add(size_t offset, const uint8_t* samples, size_t bytes, uint32_t weight) {
    for (const Plane& plane : planes_) {
        const size_t end = plane.offset + plane.samples.bytes;
        if (bytes == 0) return;
        if (offset >= end) continue;
        const size_t size = SampleBytes(plane.samples.kind);
        const size_t part = std::min(bytes, end - offset);
        const size_t first = plane.first + (offset - plane.offset) / size;
        const size_t count = part / size;
        if (plane.store == kShort)
            AddIntegers(short_.data() + first, plane.samples.kind, samples, count, weight);
        else if (plane.store == kNarrow)
            AddIntegers(narrow_.data() + first, plane.samples.kind, samples, count, weight);
        else if (plane.store == kWide)
            AddIntegers(wide_.data() + first, plane.samples.kind, samples, count, weight);
        else
            AddReals(real_.data() + first, plane.samples.kind, samples, count, weight);
        offset += part;
        samples += part;
        bytes -= part;
    }
}

// from and count in samples of the plane.
void WeightedMean::FinishPlane(const Plane& plane, size_t from, size_t count, uint8_t* out) const {
    const SampleKind kind = plane.samples.kind;
    const size_t size = SampleBytes(kind);
    const size_t first = plane.first + from;
    if (plane.store == kReal) {
        const double total = double(total_);
        for (size_t i = 0; i < count; ++i) {
            const double mean = OddQuotient(real_[first + i], total);
            if (kind == SampleKind::Float)
                Put(out + i * size, NearestFloat(mean));
            else
                Put(out + i * size, HalfNearest(mean));
        }
        return;
    }
    if (plane.store == kWide) {
        for (size_t i = 0; i < count; ++i) PutInteger(out + i * size, kind, wide_[first + i] / total_);
        return;
    }
    if (plane.store == kShort)
        FinishNarrow(short_.data() + first, kind, size, count, out);
    else
        FinishNarrow(narrow_.data() + first, kind, size, count, out);
}

// n / total for n, total below 2^32 as the high half of n * reciprocal:
// exact, since n times the reciprocal's excess stays below 2^64; a
// division a sample would cost several times the rest of the mean.
template <typename Sum>
void WeightedMean::FinishNarrow(const Sum* sums, SampleKind kind, size_t size, size_t count, uint8_t* out) const {
    if (shift_ >= 0) {
        for (size_t i = 0; i < count; ++i) PutInteger(out + i * size, kind, uint32_t(sums[i]) >> shift_);
        return;
    }
    const uint64_t high = reciprocal_ >> 32, low = reciprocal_ & 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t n = sums[i];
        PutInteger(out + i * size, kind, (n * high + ((n * low) >> 32)) >> 32);
    }
}

void WeightedMean::Finish(uint8_t* out) const {
    for (const Plane& plane : planes_)
        FinishPlane(plane, 0, plane.samples.bytes / SampleBytes(plane.samples.kind), out + plane.offset);
}

void WeightedMean::FinishRows(uint8_t* const* rows, size_t rowBytes) const {
    size_t y = 0;
    for (const Plane& plane : planes_) {
        const size_t size = SampleBytes(plane.samples.kind);
        for (size_t at = 0; at < plane.samples.bytes; at += rowBytes, ++y)
            FinishPlane(plane, at / size, std::min(rowBytes, plane.samples.bytes - at) / size, rows[y]);
    }
}

std::vector<uint32_t> ReducedWeights(const std::vector<uint32_t>& weights) {
    uint32_t divisor = 0;
    for (uint32_t weight : weights) divisor = std::gcd(divisor, weight);
    std::vector<uint32_t> reduced = weights;
    if (divisor > 1)
        for (uint32_t& weight : reduced) weight /= divisor;
    return reduced;
}

std::vector<uint32_t> RecordedWeights(const std::vector<uint32_t>& weights) {
    std::vector<uint32_t> reduced = ReducedWeights(weights);
    const bool alike = std::all_of(reduced.begin(), reduced.end(), [](uint32_t weight) { return weight == 1; });
    return alike ? std::vector<uint32_t>() : reduced;
}

bool IsPlainPair(const std::vector<uint32_t>& weights) {
    return weights.size() == 2 && weights[0] == weights[1];
}

uint16_t HalfNearest(double x) {
    const uint64_t bits = Load<uint64_t>(reinterpret_cast<const uint8_t*>(&x));
    const uint16_t sign = uint16_t((bits >> 48) & 0x8000);
    const int exponent = int((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    if (exponent == 0x7FF) return uint16_t(sign | 0x7C00 | (fraction != 0 ? 0x200 : 0));
    if (exponent == 0) return sign;  // far below the smallest half
    const int e = exponent - 1023;
    if (e >= 16) return uint16_t(sign | 0x7C00);
    const uint64_t m = (uint64_t(1) << 52) | fraction;  // x = m * 2^(e - 52)
    // Bits dropped to count in the half's steps: 2^(e - 10) for a normal
    // half, 2^-24 below 2^-14.
    const int shift = e >= -14 ? 42 : 28 - e;
    if (shift > 53) return sign;
    uint64_t q = m >> shift;
    const uint64_t rest = m & ((uint64_t(1) << shift) - 1), halfStep = uint64_t(1) << (shift - 1);
    if (rest > halfStep || (rest == halfStep && (q & 1) != 0)) ++q;
    // A carry out of the fraction moves into the exponent, up to infinity.
    const uint64_t magnitude = e >= -14 ? (uint64_t(e + 15) << 10) + (q - 1024) : q;
    return uint16_t(sign | magnitude);
}

// Through a float's bits: a call of ldexp a sample costs more than the rest.
double HalfValue(uint16_t bits) {
    const uint32_t sign = uint32_t(bits & 0x8000) << 16;
    const uint32_t exponent = (bits >> 10) & 31, fraction = bits & 1023;
    if (exponent == 0) {
        const float small = float(fraction) * 5.9604644775390625e-8f;  // 2^-24
        return sign != 0 ? -double(small) : double(small);
    }
    const uint32_t floatBits =
        sign | (exponent == 31 ? 0x7F800000u : (exponent + 112) << 23) | (fraction << 13);
    float value;
    std::memcpy(&value, &floatBits, sizeof value);
    return value;
}
