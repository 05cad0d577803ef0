// The file formats frames come in, told by their names' extensions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// TIFF frames are named ".tif" or ".tiff": a sequence keeps its own.
enum class FrameFormat { Bmp, Png, Tif, Tiff, Exr };
constexpr int kFrameFormats = 5;

// "BMP", "PNG", "TIFF", "EXR": what the window and zeft-cli call it.
const char* FrameFormatName(FrameFormat format);
// ".bmp", ".png", ".tif", ".tiff", ".exr": the extension of the frames the job writes.
const char* FrameFormatExtension(FrameFormat format);
// The format of an extension written after a frame number ("png", any
// case); false for any other text.
bool FrameFormatOfText(const std::string& text, FrameFormat& format);
// The format whose extension ends a name, letters in any case when ignoreCase.
bool FrameFormatOfExtension(const char* extension, size_t length, bool ignoreCase, FrameFormat& format);

// "%08d" and the format's extension.
std::string FrameFileName(int32_t number, FrameFormat format);
