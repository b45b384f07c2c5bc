#include "install/engine/entry_extractor.h"

#include "install/engine/output/staged_file.h"

#include <algorithm>
#include <cstring>

namespace zipmerge {

EntryExtractor::EntryExtractor()
    : whole_(std::make_unique_for_overwrite<unsigned char[]>(largest_piece_size)),
      scratch_(std::make_unique_for_overwrite<unsigned char[]>(largest_piece_size))
{
}

std::uint64_t EntryExtractor::extract(ZipArchive& archive, std::uint64_t index, const OutputFile& target,
                                      const PieceWritten& piece_written, Checkpoint& checkpoint)
{
    content_.open(archive, index, checkpoint);

    // Most files fit the largest piece: read whole and checked before any file is touched, a
    // new one is then created directly, which costs far less than staging it (see StagedFile).
    if (content_.stated_size() <= largest_piece_size) {
        std::size_t size = 0;
        // The content never runs past its stated size, so it fits.
        for (std::span<const unsigned char> piece; !(piece = content_.next()).empty();) {
            std::memcpy(whole_.get() + size, piece.data(), piece.size());
            size += piece.size();
        }
        write_whole_file(target, {whole_.get(), size}, {scratch_.get(), largest_piece_size});
        return size;
    }

    StagedFile file(target);
    for (std::span<const unsigned char> piece; !(piece = content_.next()).empty();) {
        for (std::size_t done = 0; done < piece.size(); done += largest_write_size)
            file.write(piece.data() + done, std::min(largest_write_size, piece.size() - done));
        piece_written(content_.length(), content_.stated_size());
        checkpoint.answer_now();
    }
    file.commit();
    return content_.length();
}

}  // namespace zipmerge
