#pragma once

#include "install/engine/base/install_error.h"
#include "install/engine/archive/zip_reader.h"

#include <zip.h>

#include <string>

namespace zipmerge {

// Failures while decoding an entry, in libzip's words so every method reports them alike.
[[noreturn]] inline void throw_damaged_data()
{
    throw InstallError(zip_error_text(ZIP_ER_COMPRESSED_DATA));
}

// The compressed bytes end before the data they encode does.
[[noreturn]] inline void throw_truncated_data()
{
    throw InstallError(zip_error_text(ZIP_ER_EOF));
}

[[noreturn]] inline void throw_needs_too_much_memory(std::size_t limit)
{
    throw InstallError("its compressed data needs more than " + std::to_string(limit >> 20)
                       + " MiB of memory to unpack, which is not supported");
}

}  // namespace zipmerge
