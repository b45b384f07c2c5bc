#pragma once

#include "install/engine/decode/byte_source.h"
#include "install/engine/decode/stored_entry_source.h"
#include "install/engine/decode/zip_entry_source.h"
#include "install/engine/archive/zip_reader.h"

#include <cstdint>
#include <memory>

namespace zipmerge {

class BZip2Decoder;
class DeflateDecoder;
class Deflate64Decoder;
class LzmaDecoder;
class ZstdDecoder;

// Reads file entries' content, each through the decoder its compression method needs:
// stored, Deflate (ISA-L), Deflate64 (ours), BZip2 (libbz2), LZMA and XZ (liblzma) and
// Zstandard (libzstd). Keeps one decoder of each kind, with its buffers, for a whole run.
class EntryDecoders {
public:
    EntryDecoders();
    ~EntryDecoders();
    EntryDecoders(const EntryDecoders&) = delete;
    EntryDecoders& operator=(const EntryDecoders&) = delete;

    // The content of a file entry, valid until the next open(). Throws InstallError naming
    // what is unsupported (a compression method, encryption) before anything is read.
    ByteSource& open(ZipArchive& archive, std::uint64_t index, const zip_stat_t& stat);

private:
    ZipEntrySource entry_bytes_;
    StoredEntrySource stored_bytes_;
    std::unique_ptr<DeflateDecoder> deflate_;
    std::unique_ptr<Deflate64Decoder> deflate64_;
    std::unique_ptr<BZip2Decoder> bzip2_;
    std::unique_ptr<LzmaDecoder> lzma_;
    std::unique_ptr<LzmaDecoder> xz_;
    std::unique_ptr<ZstdDecoder> zstd_;
};

}  // namespace zipmerge
