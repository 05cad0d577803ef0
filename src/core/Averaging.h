// The mean of two byte rows, truncated downwards: (a + b) >> 1 per byte.
#pragma once

#include <cstddef>
#include <cstdint>

// out may alias a or b.
void AverageBytes(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t count);
