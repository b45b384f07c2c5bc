#pragma once

#include "install/output_folder.h"
#include "install/zip_reader.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

struct libdeflate_decompressor;

namespace zipmerge {

// Reads file entries whole and verified (length and CRC-32) and puts each at its target path.
// Deflated entries within the in-memory limit are inflated by libdeflate from their raw
// bytes, and small stored entries are read raw; everything else (large stored entries, whose
// CRC libzip checks as it reads, and encrypted entries and other methods) streams through
// libzip in pieces, so memory stays bounded whatever an entry's size. One extractor serves a
// whole run and reuses its buffers.
class EntryExtractor {
public:
    // Deflated entries whose stored and decompressed sizes are both at most this are read whole.
    static constexpr std::uint64_t in_memory_limit = 64u << 20;
    // The piece size of streamed entries, and the largest stored entry read whole.
    static constexpr std::size_t stream_chunk_size = 1u << 20;

    EntryExtractor();
    ~EntryExtractor();
    EntryExtractor(const EntryExtractor&) = delete;
    EntryExtractor& operator=(const EntryExtractor&) = delete;

    void extract(const ZipArchive& archive, std::uint64_t index, const OutputFile& target);

private:
    struct Buffer {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t capacity = 0;
        unsigned char* reserve(std::size_t size);
    };
    struct FreeDecompressor {
        void operator()(libdeflate_decompressor* decompressor) const;
    };

    void extract_in_memory(const ZipArchive& archive, std::uint64_t index, const zip_stat_t& stat,
                           const OutputFile& target);
    void extract_streaming(const ZipArchive& archive, std::uint64_t index, const zip_stat_t& stat,
                           const OutputFile& target);

    std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor_;
    Buffer raw_;
    Buffer content_;
};

}  // namespace zipmerge
