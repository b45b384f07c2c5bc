#include "install/engine/entry_content.h"

#include "install/engine/archive/zip_error_text.h"
#include "install/engine/base/install_error.h"
#include "install/engine/decode/compression_methods.h"

#include <libdeflate.h>

namespace zipmerge {
namespace {

// The content disagrees with the archive's directory: the archive is damaged.
[[noreturn]] void fail(ArchiveFault fault)
{
    throw InstallError(archive_fault_text(fault), InstallError::Cause::damaged_archive);
}

}  // namespace

void EntryContent::open(ZipArchive& archive, std::uint64_t index, Checkpoint& checkpoint)
{
    content_ = nullptr;
    const EntryDescription entry = archive.describe_entry(index);
    // What the content is checked against at its end.
    if (!entry.size || !entry.crc)
        fail(ArchiveFault::inconsistent);
    stated_size_ = *entry.size;
    stated_crc_ = *entry.crc;
    length_ = 0;
    crc_ = 0;

    // The entry plan refuses these before the run writes anything; here they only guard.
    if (entry.encrypted)
        throw InstallError(password_protected_text);
    if (!entry.method)
        fail(ArchiveFault::inconsistent);

    Decoder* decoder = decoders_.for_method(*entry.method, stated_size_);
    if (!decoder) {
        // Stored: the bytes are the content, read from where libzip would read them.
        stored_bytes_.open(archive.file(), archive.locate_stored_bytes(index));
        content_ = &stored_bytes_;
        return;
    }
    compressed_bytes_.open(archive, index, checkpoint);
    decoder->start(compressed_bytes_);
    content_ = decoder;
}

std::span<const unsigned char> EntryContent::next()
{
    if (!content_)
        return {};
    const std::span<const unsigned char> piece = content_->next();
    if (piece.empty()) {
        content_ = nullptr;
        if (length_ != stated_size_)
            fail(ArchiveFault::inconsistent);
        if (crc_ != stated_crc_)
            fail(ArchiveFault::crc_mismatch);
        return {};
    }
    length_ += piece.size();
    // Stop data that expands beyond its stated size before it fills the disk or a buffer.
    if (length_ > stated_size_)
        fail(ArchiveFault::inconsistent);
    crc_ = libdeflate_crc32(crc_, piece.data(), piece.size());
    return piece;
}

}  // namespace zipmerge
