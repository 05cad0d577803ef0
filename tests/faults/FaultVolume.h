// A folder on the small file system that tests/faults/volume mounts around
// the fault suite (ZEFT_FAULT_VOLUME names it): size-limited, so a test can
// fill it, and also visible read-only.
#pragma once

#include <cstdint>
#include <string>

class FaultVolume {
public:
    FaultVolume();   // a fresh folder on the volume, when one is mounted
    ~FaultVolume();  // removes the folder and the filler
    FaultVolume(const FaultVolume&) = delete;
    FaultVolume& operator=(const FaultVolume&) = delete;

    // Why there is no volume ("" when there is one).
    const std::string& Missing() const { return missing_; }

    const std::string& Folder() const { return folder_; }
    std::string ReadOnlyFolder() const { return readOnlyFolder_; }
    std::string operator/(const std::string& name) const;

    // Takes all free space but about keepFree bytes, with a file outside Folder().
    void Fill(uint64_t keepFree = 0);
    // Gives the space back.
    void Free();

private:
    std::string missing_;
    std::string folder_;
    std::string readOnlyFolder_;
    std::string filler_;
};
