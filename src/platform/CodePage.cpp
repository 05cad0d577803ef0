/*
 * Asks Windows whether a byte leads a double-byte character; other systems always answer no.
 */
#include "FileSystem.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {

bool IsAnsiLeadByte(uint8_t byte) {
#ifdef _WIN32
    return IsDBCSLeadByte(byte) != FALSE;
#else
    (void)byte;
    return false;
#endif
}

}  // namespace platform
