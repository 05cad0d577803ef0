// What both systems share: ownership of the temporary, and the one-call save.
#include "PendingFile.h"

#include <utility>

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

void ReplaceFileContents(const std::string& path, std::initializer_list<ConstBytes> pieces) {
    PendingFile(path, pieces).Commit();
}

}  // namespace platform
