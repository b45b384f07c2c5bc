#pragma once

namespace zipmerge {

class ArchiveFile;

// True where the file looks like the beginning of a ZIP archive whose end is missing, as a
// download still running or cut short leaves one: it starts with a local header's signature
// (or as much of it as it holds, nothing included), and its tail, where the end record would lie with the longest comment it can have, holds
// no whole end record. Asked only once libzip found no archive in the file.
bool looks_cut_short(const ArchiveFile& file);

// What the user is told then.
inline constexpr const char* cut_short_text =
    "Incomplete download: the file ends before the archive does. Let the download finish, or download "
    "the archive again";

// What the user is told where the file holds no byte at all: a download that never began
// writing, or a copy that failed. Nothing of it is worth waiting for.
inline constexpr const char* empty_file_text = "The file is empty (0 bytes), so it holds no archive. Download the archive again";

}  // namespace zipmerge
