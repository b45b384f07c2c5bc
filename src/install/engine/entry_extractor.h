#pragma once

#include "install/engine/archive/zip_archive.h"
#include "install/engine/base/checkpoint.h"
#include "install/engine/entry_content.h"
#include "install/engine/output/output_folder.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zipmerge {

// Puts file entries at their target paths. Each entry's content is read piece by piece
// (EntryContent), so memory stays bounded whatever its size, and it gets its name only once
// its length and CRC-32 have been checked: an entry of at most largest_piece_size is read
// whole first, a larger one is written to a staged file as it is read. One extractor serves a whole run
// and reuses its decoders and buffer.
class EntryExtractor {
public:
    // Called after each piece of an entry larger than largest_piece_size, with how much of its content
    // is written and its size.
    using PieceWritten = std::function<void(std::uint64_t written, std::uint64_t size)>;

    EntryExtractor();

    // Returns the size of the content written. After each piece of an entry larger than one
    // piece, `piece_written` is told and the window answers at `checkpoint`; a stop asked
    // then leaves nothing of the entry.
    std::uint64_t extract(ZipArchive& archive, std::uint64_t index, const OutputFile& target,
                          const PieceWritten& piece_written, Checkpoint& checkpoint);

private:
    EntryContent content_;
    std::unique_ptr<unsigned char[]> whole_;  // an entry read whole
    std::unique_ptr<unsigned char[]> scratch_;  // a file already there, read to compare
};

}  // namespace zipmerge
