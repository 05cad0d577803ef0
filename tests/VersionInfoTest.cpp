// Both exes carry the project's version where Windows looks for it.
// ZEFT_EXE_DIR names another folder to check, e.g. an unpacked release.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Version.h"
#include "framework/ui/WideText.h"

namespace fs = std::filesystem;

namespace {

// Reads the version resource out of each built exe and compares it with the constants the project
// is compiled with. The folder comes from the environment or, failing that, is the one above the
// test's own: a test at out/tests/t.exe looks in out. A VersionResource copies the whole resource
// into memory once, and its lookups then search that copy, so Loaded has to be checked before
// them.
fs::path ExeDir() {
    if (const char* dir = std::getenv("ZEFT_EXE_DIR")) return dir;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path().parent_path();
}

class VersionResource {
public:
    explicit VersionResource(const fs::path& file) {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
        data_.resize(size);
        // A size of 0 means no resource could be found, and the read is then skipped.
        loaded_ = size > 0 && GetFileVersionInfoW(file.c_str(), 0, size, data_.data());
    }

    bool Loaded() const { return loaded_; }

    std::string String(const wchar_t* block, const wchar_t* name) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + name;
        wchar_t* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data_.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) return "<none>";
        // The length counts the closing null, which must not end up in the string: "ZEFT" is
        // reported as 5 and copied as 4.
        return WideToUtf8(std::wstring(value, length > 0 ? length - 1 : 0));
    }

    VS_FIXEDFILEINFO Fixed() {
        VS_FIXEDFILEINFO* info = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data_.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info) return {};
        return *info;
    }

private:
    std::vector<char> data_;
    bool loaded_ = false;
};

TEST(VersionInfo, BothExesCarryTheProjectVersionInJapaneseAndEnglish) {
    const unsigned numbers[] = {ZEFT_VERSION_NUMBERS};
    // MAKELONG takes the low word first, so the major number goes second: 1, 2 gives 0x00010002.
    // Later numbers are checked only through the version strings.
    const DWORD expectedMs = MAKELONG(numbers[1], numbers[0]);
    for (const char* name : {"ZEFT.exe", "zeft-cli.exe"}) {
        VersionResource version(ExeDir() / name);
        ASSERT_TRUE(version.Loaded()) << name;
        EXPECT_EQ(version.Fixed().dwFileVersionMS, expectedMs) << name;
        EXPECT_EQ(version.Fixed().dwProductVersionMS, expectedMs) << name;
        // Language, then code page, in hex: 0411 is Japanese, 0409 US English, and 04B0 is 1200,
        // Unicode.
        for (const wchar_t* block : {L"041104B0", L"040904B0"}) {
            EXPECT_EQ(version.String(block, L"ProductName"), "ZEFT") << name;
            EXPECT_EQ(version.String(block, L"FileVersion"), ZEFT_VERSION) << name;
            EXPECT_EQ(version.String(block, L"ProductVersion"), ZEFT_VERSION) << name;
            EXPECT_EQ(version.String(block, L"OriginalFilename"), name);
            EXPECT_NE(version.String(block, L"LegalCopyright").find("MIT"), std::string::npos) << name;
        }
        EXPECT_NE(version.String(L"041104B0", L"FileDescription").find("連番BMP平均化"), std::string::npos) << name;
        EXPECT_NE(version.String(L"040904B0", L"FileDescription").find("frame averaging"), std::string::npos) << name;
    }
}

}  // namespace
