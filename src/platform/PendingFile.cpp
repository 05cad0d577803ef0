// What both systems share: ownership of the temporary, and the one-call save.
#include "PendingFile.h"

#include <utility>

#include "FolderListing.h"
#include "TemporaryName.h"

namespace platform {

PendingFile::~PendingFile() {
    Discard();
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      handle_(other.handle_),
      flushed_(other.flushed_) {
    other.temporary_.clear();
    other.handle_ = -1;
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        Discard();
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        handle_ = other.handle_;
        flushed_ = other.flushed_;
        other.temporary_.clear();
        other.handle_ = -1;
    }
    return *this;
}

std::string PendingFile::TemporaryName() const {
    const size_t slash = temporary_.find_last_of("/\\");
    return slash == std::string::npos ? temporary_ : temporary_.substr(slash + 1);
}

bool PendingFile::Identify(FileIdentity& identity) const {
    return !temporary_.empty() && FileIdentityOfHandle(handle_, identity);
}

void PendingFile::Keep() noexcept {
    Close();
    temporary_.clear();
}

// Each system's own test of whether a run still holds the temporary; free
// is asked after that test, right before the deletion.
bool RemoveTemporaryIfUnused(const std::string& path, const std::function<bool()>& free);

int RemoveLeftoverTemporaries(const std::string& folder, const TemporaryNamed& named) {
    if (folder.find('\0') != std::string::npos) return 0;
    std::vector<std::string> names;
    ListFolder(folder, [&](const char* name, size_t length) {
        if (IsTemporaryFileName(name, length, kFileNamesIgnoreCase)) names.emplace_back(name, length);
    });
    int removed = 0;
    for (const std::string& name : names) {
        const auto free = [&] { return !named || !named(name); };
        if (RemoveTemporaryIfUnused(folder + name, free)) ++removed;
    }
    return removed;
}

void ReplaceFileContents(const std::string& path, std::initializer_list<ConstBytes> pieces) {
    PendingFile(path, pieces).Commit();
}

}  // namespace platform
