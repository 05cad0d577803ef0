// libFuzzer entry: any bytes through the bitmap reader, averaging and writer.
// Built and run by tools/fuzz.
#include <cstdio>
#include <cstdlib>

#include "BitmapRoundTrip.h"
#include "framework/TBitmap.h"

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
