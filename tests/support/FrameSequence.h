// Two numbered frame sequences whose averages are known in advance, in
// folders of any name, so a test checks every output byte by byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A UTF-8 path as the file system takes it (on Windows UTF-16, whatever the
// test's own ANSI code page).
std::filesystem::path Utf8Path(const std::string& path);

// A 2x2 frame, so every row has two padding bytes; its bytes differ per
// number and per sequence (1 or 2).
std::vector<uint8_t> SequenceFrame(int32_t number, int sequence);

// What the job saves for frame number of a run that began at reference:
// headers and padding from sequence 1's reference frame, each pixel byte the
// truncated mean of the two sequences' bytes.
std::vector<uint8_t> AveragedFrame(int32_t reference, int32_t number);

// Frames first..last of a sequence, written into folder (UTF-8), which is
// created when missing.
void WriteSequence(const std::string& folder, int sequence, int32_t first, int32_t last);

// The bytes of frame number in folder (UTF-8); empty when it is missing.
std::vector<uint8_t> ReadFrame(const std::string& folder, int32_t number);

// How many entries folder (UTF-8) holds.
size_t EntryCount(const std::string& folder);
// The same without the journal a stopped or failed run keeps there (".zeft-ledger-*", a part's journal).
size_t EntryCountBesideRecords(const std::string& folder);
