#pragma once

#include "install/engine/decode/byte_source.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zipmerge {

// Deflate64 ("Enhanced Deflate", ZIP method 9), streamed. It is Deflate with three changes:
// a 64 KiB window, length code 285 carrying 16 extra bits (lengths 3 to 65,538) where Deflate
// has a fixed 258, and distance codes 30 and 31 (distances up to 65,536). Windows Explorer
// writes it for big archives; no system library reads it.
//
// Takes the raw compressed bytes from its input and hands out the decompressed content piece
// by piece. Damaged or truncated data throws InstallError; bytes after the final block are
// ignored, as other readers do.
class Deflate64Decoder final : public Decoder {
public:
    Deflate64Decoder();
    ~Deflate64Decoder() override;

    void start(ByteSource& input) override;
    std::span<const unsigned char> next() override;

    // A decoding table for one Huffman code: a primary table indexed by the next bits,
    // with sub-tables for the longer codes.
    struct HuffmanTable {
        std::vector<std::uint32_t> entries;
        unsigned primary_bits = 0;
    };

private:
    enum class Stage { block_header, stored_block, huffman_block, done };

    void decode_until(std::size_t limit);
    void read_block_header();
    void read_dynamic_tables();
    void copy_stored_block();
    void decode_huffman_block(std::size_t limit);

    // Bits, least significant first as Deflate packs them.
    void refill();
    void refill_slowly();
    void drop(unsigned count)
    {
        bits_ >>= count;
        bit_count_ -= count;
    }
    std::uint32_t take(unsigned count);
    unsigned decode_symbol(const HuffmanTable& table);
    void check_not_past_end() const;

    ByteSource* input_ = nullptr;
    std::span<const unsigned char> in_;  // what is left of the current input piece
    bool input_ended_ = false;
    std::uint64_t bits_ = 0;        // bits above bit_count_ are always zero
    unsigned bit_count_ = 0;
    unsigned padding_bits_ = 0;     // zero bits added past the end of the input

    Stage stage_ = Stage::block_header;
    bool final_block_ = false;
    std::size_t stored_left_ = 0;
    HuffmanTable literal_lengths_;
    HuffmanTable distances_;
    const HuffmanTable* current_literal_lengths_ = nullptr;
    const HuffmanTable* current_distances_ = nullptr;

    // The last 64 KiB of output, then the piece being made, then room for one match or
    // stored block to run past the piece's end.
    std::unique_ptr<unsigned char[]> window_;
    std::size_t position_ = 0;
};

}  // namespace zipmerge
