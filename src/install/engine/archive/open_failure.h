#pragma once

#include "install/engine/archive/archive_bounds.h"

#include <optional>
#include <string>

namespace zipmerge {

class ArchiveFile;

// Throws the InstallError that tells why libzip opened no archive in the file, failing with
// libzip error `code` and its `text`: in libzip's own words unless the file tells more, as an
// incomplete download or bytes after the archive do. `in_tail`: the archive the file's tail
// tells (archive_in_tail), if any.
[[noreturn]] void refuse_unopened(const ArchiveFile& file, int code, const std::string& text,
                                  const std::optional<ArchiveBounds>& in_tail);

}  // namespace zipmerge
