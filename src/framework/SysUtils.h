// String conversions and the exception class of the component framework.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// An 8-bit text. Field texts hold bytes of the ANSI code page; the program's
// own messages are UTF-8, so that they survive any code page.
using AnsiString = std::string;

// The framework's exception class: handlers and the application object catch it.
class Exception : public std::runtime_error {
public:
    explicit Exception(const AnsiString& message) : std::runtime_error(message) {}
};

// Blanks (0x20 only) may precede the number; nothing may follow it. Decimal with
// an optional sign, or hexadecimal after "$", "x", "X", "0x" or "0X" taken as a
// 32-bit pattern (so 0x80000000 and above are negative).
bool TryStrToInt(const AnsiString& text, int32_t& value);
int32_t StrToIntDef(const AnsiString& text, int32_t fallback);

// Plain decimal, as printf's "%i".
AnsiString IntToStr(int32_t value);
