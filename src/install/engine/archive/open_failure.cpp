#include "install/engine/archive/open_failure.h"

#include "install/engine/archive/archive_file.h"
#include "install/engine/archive/incomplete_download.h"
#include "install/engine/archive/zip_error_text.h"
#include "install/engine/base/install_error.h"

#include <zip.h>

#include <cstring>

namespace zipmerge {
namespace {

// How far before the tail an end record is looked for: bytes appended to an archive are
// mostly a signature or a few blocks of a download tool's, and this bounds what a file
// that is no archive at all costs to read.
constexpr std::uint64_t reach_for_end = 16 << 20;

std::string bytes_after_text(std::uint64_t count)
{
    return "The archive is followed by " + std::to_string(count)
         + " bytes that aren't part of it, too many for a ZIP reader to find its end. Download the archive "
           "again, or remove what follows it";
}

}  // namespace

void refuse_unopened(const ArchiveFile& file, int code, const std::string& text,
                     const std::optional<ArchiveBounds>& in_tail)
{
    // The file is open already, so what libzip misses is a ZIP64 field it needs.
    if (code == ZIP_ER_NOENT)
        throw InstallError(zip_error_text(ZIP_ER_INCONS)
                           + ": a size or offset of 0xFFFFFFFF has no ZIP64 extra field to hold it");
    // The end record states a longer comment than the file holds.
    if (in_tail && in_tail->end > file.size())
        throw InstallError(cut_short_text);
    if (code == ZIP_ER_NOZIP && !in_tail) {
        if (file.size() == 0)
            throw InstallError(empty_file_text);
        if (const auto archive = archive_before_tail(file, reach_for_end)) {
            char first[4];
            // An archive from the first byte holding a stored one: cut short, not followed by bytes.
            if (archive->start > 0 && file.read_at(0, first, 4) && std::memcmp(first, "PK\x03\x04", 4) == 0)
                throw InstallError(cut_short_text);
            throw InstallError(bytes_after_text(file.size() - archive->end));
        }
        if (looks_cut_short(file))
            throw InstallError(cut_short_text);
    }
    throw InstallError(text);
}

}  // namespace zipmerge
