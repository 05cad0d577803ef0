// What must hold for any bytes handed to the bitmap reader. The fuzzer checks
// it on every input it makes up, the regression suite on every input that
// once broke it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Small enough that a header claiming a huge image stays within ASan's
// memory limit, large enough for every seed. The fuzzer runs with it, and so
// does every replay of a kept input.
constexpr uint64_t kFuzzMaxPixelBytes = uint64_t(4) << 20;

// Loads the bytes over an earlier image; a failed load must leave that image
// as it was. The bytes opened as the job's stream must fail where the load
// failed, or give the loaded format, size and rows. A 24-bit image is
// averaged with a copy of itself (which must change nothing), saved, and
// reloaded; the save must be a fixed point.
// Returns "" when all holds, otherwise what broke.
std::string CheckBitmapRoundTrip(const uint8_t* data, size_t size);
