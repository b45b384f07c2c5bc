#include "install/engine/decode/zip_entry_source.h"

namespace zipmerge {

ZipEntrySource::ZipEntrySource() : buffer_(std::make_unique_for_overwrite<unsigned char[]>(piece_size)) {}

void ZipEntrySource::open(ZipArchive& archive, std::uint64_t index)
{
    reader_.reset();
    reader_.emplace(archive, index);
}

std::span<const unsigned char> ZipEntrySource::next()
{
    if (!reader_)
        return {};
    const std::size_t count = reader_->read(buffer_.get(), piece_size);
    if (count == 0) {
        reader_->close();  // some failures show only here
        reader_.reset();
    }
    return {buffer_.get(), count};
}

}  // namespace zipmerge
