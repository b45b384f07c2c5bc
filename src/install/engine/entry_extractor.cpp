#include "install/engine/entry_extractor.h"

#include "install/engine/base/install_error.h"
#include "install/engine/archive/zip_reader.h"
#include "install/engine/output/staged_file.h"

#include <libdeflate.h>

#include <cstring>

namespace zipmerge {
namespace {

[[noreturn]] void fail(int zip_error_code)
{
    throw InstallError(zip_error_text(zip_error_code));
}

// The length and CRC-32 that the archive states for an entry, checked as its content passes.
class ContentCheck {
public:
    explicit ContentCheck(const zip_stat_t& stat) : stated_size_(stat.size), stated_crc_(stat.crc)
    {
        if ((stat.valid & (ZIP_STAT_SIZE | ZIP_STAT_CRC)) != (ZIP_STAT_SIZE | ZIP_STAT_CRC))
            fail(ZIP_ER_INCONS);
    }

    std::uint64_t stated_size() const { return stated_size_; }
    std::uint64_t length() const { return length_; }

    void add(std::span<const unsigned char> piece)
    {
        length_ += piece.size();
        // Stop data that expands beyond its stated size before it fills the disk or a buffer.
        if (length_ > stated_size_)
            fail(ZIP_ER_INCONS);
        crc_ = libdeflate_crc32(crc_, piece.data(), piece.size());
    }

    void finish() const
    {
        if (length_ != stated_size_)
            fail(ZIP_ER_INCONS);
        if (crc_ != stated_crc_)
            fail(ZIP_ER_CRC);
    }

private:
    const std::uint64_t stated_size_;
    const std::uint32_t stated_crc_;
    std::uint64_t length_ = 0;
    std::uint32_t crc_ = 0;
};

}  // namespace

EntryExtractor::EntryExtractor()
    : whole_(std::make_unique_for_overwrite<unsigned char[]>(piece_size)),
      scratch_(std::make_unique_for_overwrite<unsigned char[]>(piece_size))
{
}

std::uint64_t EntryExtractor::extract(ZipArchive& archive, std::uint64_t index, const OutputFile& target,
                                      const PieceWritten& piece_written, Checkpoint& checkpoint)
{
    const zip_stat_t stat = archive.entry_stat(index);
    ContentCheck check(stat);
    ByteSource& content = decoders_.open(archive, index, stat);

    // Most files fit one piece: read whole and checked before any file is touched, a new one
    // is then created directly, which costs far less than staging it (see StagedFile).
    if (check.stated_size() <= piece_size) {
        std::size_t size = 0;
        for (std::span<const unsigned char> piece; !(piece = content.next()).empty();) {
            check.add(piece);  // never more than the stated size, so it fits
            std::memcpy(whole_.get() + size, piece.data(), piece.size());
            size += piece.size();
        }
        check.finish();
        write_whole_file(target, {whole_.get(), size}, {scratch_.get(), piece_size});
        return size;
    }

    StagedFile file(target);
    for (std::span<const unsigned char> piece; !(piece = content.next()).empty();) {
        check.add(piece);
        file.write(piece.data(), piece.size());
        piece_written(check.length(), check.stated_size());
        checkpoint.answer_now();
    }
    check.finish();
    file.commit();
    return check.length();
}

}  // namespace zipmerge
