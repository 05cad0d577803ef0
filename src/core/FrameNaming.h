// How a sequence names its frames: a prefix, the frame number zero-padded
// to at least some digits, and a format's extension, as renderers write
// them: "0001.png", "shot.0001.exr", "name_0001.tif", and the job's own
// "00000042.bmp" (no prefix, eight digits), which stays the default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/FrameFormat.h"
#include "core/FrameRange.h"

struct FrameNaming {
    std::string prefix;
    int digits = 8;          // at least this many, from 1
    std::string extension;   // with its dot, as the files spell it
    FrameFormat format = FrameFormat::Bmp;

    // "%08d" and the format's extension: the names the job has always used.
    static FrameNaming Default(FrameFormat format);
    bool IsDefault() const;
    std::string Name(int32_t number) const;
    // The number whose name this is: the name Name gives for it (no more
    // digits than the padding asks or the number needs), letters of the
    // prefix and extension in any case when ignoreCase.
    bool NumberOf(const char* name, size_t length, bool ignoreCase, int32_t& number) const;
    // "shot.####.exr": what zeft-cli shows.
    std::string Pattern() const;
};

// Namings as a run's record keeps them: "4/shot./.exr" each, joined by
// "/" (no file name holds one, whatever else its prefix holds).
std::string NamingsText(const std::vector<FrameNaming>& namings);
bool ParseNamingsText(const std::string& text, std::vector<FrameNaming>& namings);

// "shot.####.exr" (as many # as digits of padding) or "shot.%04d.exr"
// ("%d" for none); the extension one of a frame format. False for anything else.
bool ParseFramePattern(const std::string& text, FrameNaming& naming);

// A numbered sequence in a folder: its naming and the numbers it holds.
struct FoundSequence {
    FrameNaming naming;
    FrameRange range;
};

// Every numbered sequence among the names in folder (one listing): names
// that end in digits before a frame format's extension, grouped by prefix
// and extension, each group's padding its shortest number; false when the
// folder cannot be listed. Names that no padding of their group gives are
// left out.
bool FindSequences(const std::string& folder, std::vector<FoundSequence>& sequences);
// The range of naming's frames in folder; false when it cannot be listed.
bool FindNamedRange(const std::string& folder, const FrameNaming& naming, FrameRange& range);
