#pragma once

#include "install/engine/base/install_error.h"

#include <cstddef>
#include <string>

namespace zipmerge {

// Damaged and cut-short data are worded as libzip words the same failures, so a failure
// reads alike whether a decoder or libzip finds it.
inline constexpr const char* damaged_data_text = "Compressed data invalid";
inline constexpr const char* truncated_data_text = "Premature end of file";

[[noreturn]] inline void throw_damaged_data()
{
    throw InstallError(damaged_data_text, InstallError::Cause::damaged_archive);
}

// The compressed bytes end before the data they encode does.
[[noreturn]] inline void throw_truncated_data()
{
    throw InstallError(truncated_data_text, InstallError::Cause::damaged_archive);
}

[[noreturn]] inline void throw_needs_too_much_memory(std::size_t limit)
{
    throw InstallError("its compressed data needs more than " + std::to_string(limit >> 20)
                       + " MiB of memory to unpack, which is not supported");
}

// The machine has no memory to spare for the decoder (not a limit of ours being reached).
[[noreturn]] inline void throw_out_of_memory()
{
    throw InstallError("there is not enough memory to unpack it");
}

// Valid data of its format, made with settings the decoding library does not handle.
[[noreturn]] inline void throw_unsupported_options(const std::string& format)
{
    throw InstallError("its " + format + " data uses options that are not supported");
}

}  // namespace zipmerge
