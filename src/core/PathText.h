// Rules for the texts the job builds paths from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using LeadBytePredicate = bool (*)(uint8_t byte);

// Whether the text's last character is the single-byte separator. Characters
// are read from the start, so a separator byte that is the second half of a
// double-byte character (Shift-JIS 表 is 0x95 0x5C) does not count.
bool EndsWithSeparator(const std::string& text, char separator, LeadBytePredicate isLeadByte);

// Drops one trailing separator, if there is one.
std::string StripTrailingSeparator(const std::string& text, char separator, LeadBytePredicate isLeadByte);

// Lead bytes of Shift-JIS (code page 932).
bool IsShiftJisLeadByte(uint8_t byte);

// "%08d.bmp": zero-padded to at least eight digits.
std::string FrameFileName(int32_t number);

// Whether the length bytes of text spell lowerCase, letters in any case when ignoreCase.
bool SameLetters(const char* text, const char* lowerCase, size_t length, bool ignoreCase);
