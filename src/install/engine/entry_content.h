#pragma once

#include "install/engine/archive/entry_bytes.h"
#include "install/engine/archive/zip_archive.h"
#include "install/engine/base/byte_source.h"
#include "install/engine/decode/method_decoders.h"

#include <cstdint>

namespace zipmerge {

// A file entry's content, checked as it passes: the pieces end in a failure rather than run
// past the length the archive states, and the last one is followed by the check of the
// length and CRC-32. One object serves a whole run's entries in turn, keeping its decoders
// and buffers.
class EntryContent final : public ByteSource {
public:
    // Opens entry `index` for reading: finds where its stored bytes lie, opens the reader of
    // them, starts the decoder its method needs over that reader, and the check over the
    // decoder. The content is valid until the next open(). Throws InstallError naming what is
    // unsupported (a compression method, encryption) before anything is read. While its
    // compressed bytes are read, `checkpoint` lets the window answer and stops the run.
    void open(ZipArchive& archive, std::uint64_t index, Checkpoint& checkpoint);

    // The next piece of checked content; an empty span once the content has ended and passed
    // its check.
    std::span<const unsigned char> next() override;

    std::uint64_t stated_size() const { return stated_size_; }
    // How much of the content has passed so far.
    std::uint64_t length() const { return length_; }

private:
    ZipEntrySource compressed_bytes_;
    StoredEntrySource stored_bytes_;
    MethodDecoders decoders_;
    ByteSource* content_ = nullptr;  // the stored bytes or their decoder
    std::uint64_t stated_size_ = 0;
    std::uint32_t stated_crc_ = 0;
    std::uint64_t length_ = 0;
    std::uint32_t crc_ = 0;
};

}  // namespace zipmerge
