// What must hold for any bytes handed to the bitmap reader. The fuzzer checks
// it on every input it makes up, the regression suite on every input that
// once broke it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Loads the bytes over an earlier image; a failed load must leave that image
// as it was. A 24-bit image is averaged with a copy of itself (which must
// change nothing), saved, and reloaded; the save must be a fixed point.
// Returns "" when all holds, otherwise what broke.
std::string CheckBitmapRoundTrip(const uint8_t* data, size_t size);
