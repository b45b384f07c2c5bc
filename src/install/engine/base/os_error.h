#pragma once

#include "install/engine/base/install_error.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace zipmerge {

// An InstallError for a failed system call on `path`, worded by the system (errno).
[[noreturn]] inline void throw_os_error(const char* action, const std::filesystem::path& path,
                                        int error = errno)
{
    throw InstallError({{std::string(action) + " \"", false},
                        {path.string(), true},
                        {std::string("\": ") + std::strerror(error), false}});
}

}  // namespace zipmerge
