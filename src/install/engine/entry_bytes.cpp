/*
 * Two sources hand out an entry's stored bytes piece by piece, one through libzip's reader, the
 * other straight from the archive file at a given offset. Each refills a single buffer, so a piece
 * holds only until the following next(). After open(), next() is called until it returns an empty
 * span.
 */
#include "install/engine/entry_bytes.h"

#include "install/engine/archive/archive_file.h"
#include "install/engine/archive/zip_error_text.h"
#include "install/engine/base/install_error.h"

#include <algorithm>
#include <cerrno>

namespace zipmerge {

ZipEntrySource::ZipEntrySource() : buffer_(std::make_unique_for_overwrite<unsigned char[]>(piece_size())) {}

void ZipEntrySource::open(ZipArchive& archive, std::uint64_t index, Checkpoint& checkpoint)
{
    reader_.reset();
    reader_.emplace(archive, index);
    checkpoint_ = &checkpoint;
    pieces_read_ = 0;
}

std::span<const unsigned char> ZipEntrySource::next()
{
    // Once the end has been reported, further calls keep returning an empty span.
    if (!reader_)
        return {};
    // Not before the first piece: most entries are read in one.
    if (pieces_read_++ > 0)
        checkpoint_->answer_now();
    const std::size_t count = reader_->read(buffer_.get(), piece_size());
    if (count == 0) {
        reader_->close();  // some failures show only here
        reader_.reset();
    }
    return {buffer_.get(), count};
}

StoredEntrySource::StoredEntrySource() : buffer_(std::make_unique_for_overwrite<unsigned char[]>(piece_size())) {}

void StoredEntrySource::open(const ArchiveFile& file, StoredBytes bytes)
{
    // Only the address is kept, so the file must outlive the reading.
    file_ = &file;
    left_ = bytes;
}

std::span<const unsigned char> StoredEntrySource::next()
{
    if (left_.size == 0)
        return {};
    // The smaller size is picked in 64 bits, before the narrowing, so a huge entry can't be cut to
    // a wrong length.
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(left_.size, piece_size()));
    const ssize_t count = file_->read_some(left_.offset, buffer_.get(), length);
    // In libzip's words, as the same failures read through libzip are.
    if (count < 0)
        throw InstallError(zip_error_text(ZIP_ER_READ, errno));
    // Bytes are still due here, so the file ended inside the entry.
    if (count == 0)
        throw InstallError(zip_error_text(ZIP_ER_EOF), InstallError::Cause::damaged_archive);
    // A read may bring less than asked: with 10 bytes left at offset 100, getting 4 leaves 6 at
    // 104.
    left_.offset += static_cast<std::uint64_t>(count);
    left_.size -= static_cast<std::uint64_t>(count);
    return {buffer_.get(), static_cast<std::size_t>(count)};
}

}  // namespace zipmerge
