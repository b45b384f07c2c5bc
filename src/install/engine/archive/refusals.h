#pragma once

#include "install/engine/base/install_error.h"

namespace zipmerge {

// The archive refusals of the check, worded once.

[[noreturn]] inline void refuse_overlapping_entries()
{
    // No archiver writes that; it lets a small archive unpack into far more data than it holds.
    throw InstallError("refused: its entries overlap, so it would unpack into far more data than it holds");
}

[[noreturn]] inline void refuse_directory()
{
    throw InstallError("refused: its central directory is damaged or can be read in more than one way");
}

[[noreturn]] inline void refuse_unknown_data_place()
{
    throw InstallError("refused: libzip read an entry in a way that doesn't tell where its data lies");
}

}  // namespace zipmerge
