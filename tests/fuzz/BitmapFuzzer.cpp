// libFuzzer entry: any bytes through the bitmap reader, averaging and writer.
// Built and run by tools/fuzz.
#include <cstdio>
#include <cstdlib>

#include "BitmapRoundTrip.h"
#include "framework/TBitmap.h"

// Small enough that a header claiming a huge image stays within ASan's
// memory limit, large enough for every seed.
constexpr uint64_t kFuzzMaxPixelBytes = uint64_t(4) << 20;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TBitmap::SetMaxPixelBytes(kFuzzMaxPixelBytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string broken = CheckBitmapRoundTrip(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "bitmap round trip: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
