#include "install/engine/decode/stored_entry_source.h"

#include "install/engine/archive/archive_file.h"
#include "install/engine/base/install_error.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace zipmerge {

StoredEntrySource::StoredEntrySource() : buffer_(std::make_unique_for_overwrite<unsigned char[]>(piece_size)) {}

void StoredEntrySource::open(const ArchiveFile& file, StoredBytes bytes)
{
    file_ = &file;
    left_ = bytes;
}

std::span<const unsigned char> StoredEntrySource::next()
{
    if (left_.size == 0)
        return {};
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(left_.size, piece_size));
    const ssize_t count = file_->read_some(left_.offset, buffer_.get(), length);
    // In libzip's words, as the same failures read through libzip are.
    if (count < 0) {
        zip_error_t error;
        zip_error_init(&error);
        zip_error_set(&error, ZIP_ER_READ, errno);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw InstallError(text);
    }
    if (count == 0)
        throw InstallError(zip_error_text(ZIP_ER_EOF));
    left_.offset += static_cast<std::uint64_t>(count);
    left_.size -= static_cast<std::uint64_t>(count);
    return {buffer_.get(), static_cast<std::size_t>(count)};
}

}  // namespace zipmerge
