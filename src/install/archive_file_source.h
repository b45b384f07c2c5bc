#pragma once

#include <zip.h>

#include <filesystem>

namespace zipmerge {

// A libzip source over an archive file that reads with pread(). libzip's own file source
// seeks and stats the file for every entry it opens; this one asks the system only for the
// bytes, and a file that shrinks under it reads short instead of faulting as a mapping would.
// Throws InstallError (the system's wording) if the file can't be opened or is a folder.
// The caller owns the result until zip_open_from_source() succeeds with it.
zip_source_t* open_archive_file_source(const std::filesystem::path& path);

}  // namespace zipmerge
