/*
 * Gives a test its own folder on a small mounted file system and uses up the space there on
 * request. The constructor either records why no volume is available, leaving the paths empty, or
 * creates the folder. Fill and Free work through one filler file beside the test folders, so
 * instances share it.
 */
#include "FaultVolume.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/FileSystem.h"

namespace fs = std::filesystem;

namespace {

std::string Join(const std::string& folder, const std::string& name) {
    return folder + platform::kPathSeparator + name;
}

// Unbuffered, so a short write shows at once: the file system is full.
bool Append(std::FILE* file, const std::vector<char>& chunk, size_t size) {
    if (std::fwrite(chunk.data(), 1, size, file) == size) return true;
    std::clearerr(file);
    return false;
}

}  // namespace

FaultVolume::FaultVolume() {
    const char* root = std::getenv("ZEFT_FAULT_VOLUME");
    if (!root) {
        missing_ = "ZEFT_FAULT_VOLUME is not set: run the suite through ctest";
        return;
    }
    const std::string rw = Join(root, "rw");
    if (!fs::exists(Join(rw, ".ready"))) {
        missing_ = "no small file system is mounted at " + rw + " (mounting a tmpfs needs root)";
        return;
    }
    static int counter = 0;
    const std::string name = "t" + std::to_string(counter++);
    folder_ = Join(rw, name);
    readOnlyFolder_ = Join(Join(root, "ro"), name);
    filler_ = Join(rw, "filler");
    // The counter restarts with the process, so an earlier run may have left a folder of this
    // name.
    fs::remove_all(folder_);
    fs::create_directory(folder_);
}

FaultVolume::~FaultVolume() {
    if (folder_.empty()) return;
    std::error_code ignored;
    fs::remove(filler_, ignored);
    // Deleting entries needs write and search permission on their directory; each is restored
    // before the increment that descends into it.
    for (auto it = fs::recursive_directory_iterator(folder_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
}

std::string FaultVolume::operator/(const std::string& name) const {
    return Join(folder_, name);
}

void FaultVolume::Fill(uint64_t keepFree) {
    // Appending lets a second Fill add to the filler instead of truncating it.
    std::FILE* file = std::fopen(filler_.c_str(), "ab");
    if (!file) throw std::runtime_error("cannot create " + filler_);
    std::setvbuf(file, nullptr, _IONBF, 0);
    // Halving chunks until a single byte no longer fits.
    std::vector<char> chunk(64 * 1024, 'F');
    // The size halves only after a failed write: 65536, 32768, down to 1, then 0 ends the loop.
    for (size_t size = chunk.size(); size > 0;)
        if (!Append(file, chunk, size)) size /= 2;
    std::fclose(file);
    if (keepFree) fs::resize_file(filler_, fs::file_size(filler_) - keepFree);
}

void FaultVolume::Free() {
    fs::remove(filler_);
}
