#pragma once

#include "install/engine/base/install_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace zipmerge {

// FAT and exFAT (USB sticks, memory cards) refuse these characters in a name, and so do SMB
// shares; Linux says "Invalid argument" or, on exFAT, "No such file or directory".
inline bool holds_a_character_fat_refuses(std::string_view name)
{
    return std::ranges::any_of(name, [](unsigned char c) {
        return c < 0x20 || std::string_view(R"(:*?"<>|\)").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// An InstallError for a failed system call on `path`, worded by the system (errno), or, where
// the file system refused the name itself, saying so.
[[noreturn]] inline void throw_os_error(const char* action, const std::filesystem::path& path,
                                        int error = errno)
{
    if ((error == EINVAL || error == ENOENT) && holds_a_character_fat_refuses(path.filename().string()))
        throw InstallError({{std::string(action) + " \"", false},
                            {path.string(), true},
                            {"\": the file system of this folder does not allow that name (FAT and exFAT drives "
                             "refuse any of : * ? \" < > | \\ in names)",
                             false}});
    throw InstallError({{std::string(action) + " \"", false},
                        {path.string(), true},
                        {std::string("\": ") + std::strerror(error), false}});
}

}  // namespace zipmerge
