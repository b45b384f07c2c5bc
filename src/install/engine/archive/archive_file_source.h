#pragma once

#include <zip.h>

#include <cstdint>

namespace zipmerge {

class ArchiveFile;
class ReadInterrupt;
class ReadRecorder;

// A libzip source over an open archive file that reads with pread(). libzip's own file
// source seeks and stats the file for every entry it opens; this one asks the system only
// for the bytes, and a file that shrinks under it reads short instead of faulting as a
// mapping would. Every read libzip asks for goes to `recorder`, and fails once `interrupt`
// says so. The file, recorder and interrupt must outlive the source; it never closes the file.
// The source is a window on the file from `start` to its end: libzip sees byte `start` as the
// archive's first, so an archive with bytes in front whose offsets count from its own start
// reads as it was written; every offset libzip and the recorder see is the window's.
// The caller owns the result until zip_open_from_source() succeeds with it.
zip_source_t* open_archive_file_source(const ArchiveFile& file, std::uint64_t start, ReadRecorder& recorder,
                                       ReadInterrupt& interrupt);

}  // namespace zipmerge
