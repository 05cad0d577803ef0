// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <set>
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path of name inside the folder, joined with the platform separator.
    std::string operator/(const std::string& name) const;

private:
    std::string path_;
};

// The names in a folder, so a test can say nothing else appeared.
std::set<std::string> Names(const std::string& folder);
// The same without the journal a stopped or failed run keeps (".zeft-ledger-*", a part's journal),
// for tests about the frames and temporaries.
std::set<std::string> Outputs(const std::string& folder);
