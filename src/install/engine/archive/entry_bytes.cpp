/*
 * Two byte sources that a reader pulls from piece by piece, one through libzip and one straight
 * from the archive file. Each must be opened before an entry is read and fills its own buffer
 * again on every piece, so a returned span holds good only until the next call. An empty span
 * means the entry has ended, and a failed read throws InstallError.
 */
#include "install/engine/archive/entry_bytes.h"

#include "install/engine/archive/archive_file.h"
#include "install/engine/archive/zip_error_text.h"
#include "install/engine/base/install_error.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>

namespace zipmerge {

ZipEntrySource::ZipEntrySource() : buffer_(std::make_unique_for_overwrite<unsigned char[]>(piece_size())) {}

void ZipEntrySource::open(ZipArchive& archive, std::uint64_t index, Checkpoint& checkpoint)
{
    // Closes the entry before, if it wasn't read to its end; should open_entry() throw, file_
    // stays empty and next() returns an empty span.
    file_.reset();
    file_ = archive.open_entry(index);
    checkpoint_ = &checkpoint;
    pieces_read_ = 0;
}

std::span<const unsigned char> ZipEntrySource::next()
{
    if (!file_)
        return {};
    // Not before the first piece: most entries are read in one.
    if (pieces_read_++ > 0)
        checkpoint_->answer_now();
    const zip_int64_t count = zip_fread(file_.get(), buffer_.get(), piece_size());
    if (count < 0)
        throw InstallError(zip_file_strerror(file_.get()), InstallError::Cause::damaged_archive);
    // release() gives the handle up, so zip_fclose() closes it once, and further calls find file_
    // empty and return an empty span again.
    if (count == 0) {
        // Some failures show only at closing.
        const int code = zip_fclose(file_.release());
        if (code != 0)
            throw InstallError(zip_error_text(code), InstallError::Cause::damaged_archive);
    }
    return {buffer_.get(), static_cast<std::size_t>(count)};
}

StoredEntrySource::StoredEntrySource() : buffer_(std::make_unique_for_overwrite<unsigned char[]>(piece_size())) {}

void StoredEntrySource::open(const ArchiveFile& file, StoredBytes bytes)
{
    file_ = &file;
    left_ = bytes;
}

std::span<const unsigned char> StoredEntrySource::next()
{
    if (left_.size == 0)
        return {};
    // The minimum is taken in 64 bits before narrowing, so the cast can't cut a large remainder.
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(left_.size, piece_size()));
    const ssize_t count = file_->read_some(left_.offset, buffer_.get(), length);
    // In libzip's words, as the same failures read through libzip are.
    if (count < 0)
        throw InstallError(archive_fault_text(ArchiveFault::read_failed, errno));
    if (count == 0)
        throw InstallError(archive_fault_text(ArchiveFault::premature_end), InstallError::Cause::damaged_archive);
    // A read may return less than asked: the place moves by what came, and the next call goes on
    // from there.
    left_.offset += static_cast<std::uint64_t>(count);
    left_.size -= static_cast<std::uint64_t>(count);
    return {buffer_.get(), static_cast<std::size_t>(count)};
}

}  // namespace zipmerge
