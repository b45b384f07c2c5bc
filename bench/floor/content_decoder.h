#pragma once

#include "floor/corpus_in_memory.h"

#include <functional>
#include <memory>
#include <span>

struct inflate_state;

namespace zipmerge {
class Decoder;
}

namespace floor_bench {

// Decodes entries' content from their stored bytes in memory into one piece-sized buffer, as
// the engine's decoders do, and checks the content's length and CRC-32 as the engine does.
// Deflate goes straight to ISA-L and BZip2 straight to libbz2 (no archive library between);
// Deflate64, LZMA, XZ and Zstandard through the engine's own decoders, which are the floor
// for those methods. Stored content is only checked.
class ContentDecoder {
public:
    using Sink = std::function<void(std::span<const unsigned char>)>;

    ContentDecoder();
    ~ContentDecoder();

    // Hands `sink` the entry's content piece by piece, at most zipmerge::piece_size() at a time.
    void decode(const CorpusEntry& entry, const Sink& sink);

private:
    void inflate(std::span<const unsigned char> stored, const Sink& sink);
    void bunzip(std::span<const unsigned char> stored, const Sink& sink);
    static void through(zipmerge::Decoder& decoder, std::span<const unsigned char> stored, const Sink& sink);

    std::unique_ptr<unsigned char[]> piece_;
    std::unique_ptr<inflate_state> inflate_;
    std::unique_ptr<zipmerge::Decoder> deflate64_;
    std::unique_ptr<zipmerge::Decoder> lzma_;
    std::unique_ptr<zipmerge::Decoder> xz_;
    std::unique_ptr<zipmerge::Decoder> zstd_;
};

}  // namespace floor_bench
