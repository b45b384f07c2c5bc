#include "install/engine/entry_content.h"

#include "install/engine/archive/zip_error_text.h"
#include "install/engine/base/install_error.h"
#include "install/engine/decode/compression_methods.h"

#include <libdeflate.h>

namespace zipmerge {
namespace {

// The content disagrees with the archive's directory: the archive is damaged.
[[noreturn]] void fail(int zip_error_code)
{
    throw InstallError(zip_error_text(zip_error_code), InstallError::Cause::damaged_archive);
}

}  // namespace

void EntryContent::open(ZipArchive& archive, std::uint64_t index, Checkpoint& checkpoint)
{
    content_ = nullptr;
    const zip_stat_t stat = archive.entry_stat(index);
    // What the content is checked against at its end.
    if ((stat.valid & (ZIP_STAT_SIZE | ZIP_STAT_CRC)) != (ZIP_STAT_SIZE | ZIP_STAT_CRC))
        fail(ZIP_ER_INCONS);
    stated_size_ = stat.size;
    stated_crc_ = stat.crc;
    length_ = 0;
    crc_ = 0;

    // The entry plan refuses these before the run writes anything; here they only guard.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        throw InstallError(password_protected_text);
    if (!(stat.valid & ZIP_STAT_COMP_METHOD))
        fail(ZIP_ER_INCONS);

    Decoder* decoder = decoders_.for_method(stat.comp_method, stat.size);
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
            fail(ZIP_ER_INCONS);
        if (crc_ != stated_crc_)
            fail(ZIP_ER_CRC);
        return {};
    }
    length_ += piece.size();
    // Stop data that expands beyond its stated size before it fills the disk or a buffer.
    if (length_ > stated_size_)
        fail(ZIP_ER_INCONS);
    crc_ = libdeflate_crc32(crc_, piece.data(), piece.size());
    return piece;
}

}  // namespace zipmerge
