// The terminal side of zeft-cli: UTF-8 text out, answers in, Ctrl-C.
#pragma once

#include <functional>
#include <string>

namespace console {

enum class Stream { Out, Error };

// Windows decides with the console API: the C runtime takes NUL for a terminal.
bool IsTerminal(Stream stream);
bool IsTerminalInput();

// Prints UTF-8 text; a Windows console gets it as UTF-16, so Japanese shows
// whatever the console's code page.
void Write(Stream stream, const std::string& utf8);

// One line from standard input without its line break; false at the end
// of input or when interrupted.
bool ReadLine(std::string& line);

// The first Ctrl-C (SIGINT) or SIGTERM calls onInterrupt with the signal's
// number (from a signal handler or a console thread: it must only set
// atomics); a second one of the same ends the program. On Windows Ctrl-C and
// Ctrl-Break count as SIGINT.
void OnInterrupt(void (*onInterrupt)(int signal));

}  // namespace console
