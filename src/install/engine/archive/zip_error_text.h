#pragma once

#include <optional>
#include <string>

namespace zipmerge {

// libzip's text for an error code, as it words it: with the system's error `system_code`
// where libzip's code carries one, or without it, libzip taking errno for a code that
// carries one.
std::string zip_error_text(int code, std::optional<int> system_code = std::nullopt);

// What our own reading of an entry's data finds wrong with it.
enum class ArchiveFault {
    inconsistent,   // the data or the directory disagree with what the directory states
    crc_mismatch,   // the content's CRC-32 is not the one stated
    premature_end,  // the file ends before the data does
    read_failed,    // the system failed to read the file
};

// The fault in libzip's words, so that it reads alike whether libzip or we find it; for a
// failed read, with the system's error `system_code`.
std::string archive_fault_text(ArchiveFault fault, std::optional<int> system_code = std::nullopt);

}  // namespace zipmerge
