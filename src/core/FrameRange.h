// The frames a folder holds, told from the names in it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "FrameFormat.h"

// The number whose frame file name this is: the name FrameFileName gives for
// a number from 0 to 2147483647, its letters in any case when ignoreCase. A
// name the job would never open is no frame: more digits than the number
// needs ("000000042.bmp"), a number beyond 32 bits, anything after ".bmp".
bool FrameNumberOfName(const char* name, size_t length, bool ignoreCase, int32_t& number);
// The same for a frame of any format: its number and the format its extension names.
bool FrameNumberOfName(const char* name, size_t length, bool ignoreCase, int32_t& number, FrameFormat& format);

struct FrameRange {
    int32_t first = 0;
    int32_t last = -1;  // below first: no frame seen
    bool Empty() const { return last < first; }
    void Add(int32_t number);
};

enum class FrameSearch { Found, NoFrames, FolderUnreadable, SeveralFormats };

// The lowest and the highest frame number among the names in folder (a field
// text), by one listing of the folder; numbers in between may be missing.
// The frames are those of one format: the one asked for when formatAsked,
// otherwise BMP where the folder has BMP frames (as before other formats
// were read), otherwise the one format the folder has frames of;
// SeveralFormats where it has frames of more than one but none of BMP.
// format is the one chosen, also where no frames are found (BMP unless
// asked); BMP where several could be.
FrameSearch FindFrameRange(const std::string& folder, FrameRange& range, FrameFormat& format, bool formatAsked);
FrameSearch FindFrameRange(const std::string& folder, FrameRange& range);

// The form the number fields show: eight digits at least.
std::string FrameNumberText(int32_t number);
