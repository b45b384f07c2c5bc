#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>

namespace zipmerge {

// Tells which folders draw on one file system's free space. Each folder's device number says
// so, except on btrfs: every sub-volume reports a device number of its own, while all the
// sub-volumes of a pool share its space. Those are told apart by the pool's id.
class FileSystemIdentities {
public:
    // One number for every folder on one file system: the device number of the first folder
    // met on it. `open_folder` opens a folder of device number `device` (-1 where it can't);
    // it is asked only the first time a device number is met.
    std::uint64_t of(std::uint64_t device, const std::function<int()>& open_folder);

private:
    std::unordered_map<std::uint64_t, std::uint64_t> by_device_;
    std::map<std::array<unsigned char, 16>, std::uint64_t> by_pool_;
};

}  // namespace zipmerge
