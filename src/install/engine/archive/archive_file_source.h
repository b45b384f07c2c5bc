#pragma once

#include <zip.h>

namespace zipmerge {

class ArchiveFile;
class ReadInterrupt;
class ReadRecorder;

// A libzip source over an open archive file that reads with pread(). libzip's own file
// source seeks and stats the file for every entry it opens; this one asks the system only
// for the bytes, and a file that shrinks under it reads short instead of faulting as a
// mapping would. Every read libzip asks for goes to `recorder`, and fails once `interrupt`
// says so. The file, recorder and interrupt must outlive the source; it never closes the file.
// The caller owns the result until zip_open_from_source() succeeds with it.
zip_source_t* open_archive_file_source(const ArchiveFile& file, ReadRecorder& recorder, ReadInterrupt& interrupt);

}  // namespace zipmerge
