#pragma once

#include "install/engine/decode/deflate_bit_reader.h"
#include "install/engine/decode/stream_decoder.h"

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
// Our own code in the shared decode loop. Damaged or truncated data throws InstallError;
// bytes after the final block are ignored, as other readers do.
class Deflate64Decoder final : public StreamDecoder {
public:
    Deflate64Decoder();
    ~Deflate64Decoder() override;

    // A decoding table for one Huffman code: a primary table indexed by the next bits,
    // with sub-tables for the longer codes.
    struct HuffmanTable {
        std::vector<std::uint32_t> entries;
        unsigned primary_bits = 0;
    };

private:
    enum class Stage { block_header, stored_block, huffman_block, done };

    void begin() override;
    std::span<unsigned char> piece_room() override;
    Step step(StreamInput& input, std::span<unsigned char> out) override;

    void decode_until(StreamInput& input, std::size_t limit);
    void read_block_header(StreamInput& input);
    void read_dynamic_tables(StreamInput& input);
    void copy_stored_block(StreamInput& input, std::size_t limit);
    void decode_huffman_block(StreamInput& input, std::size_t limit);
    void refill(StreamInput& input)
    {
        if (!bits_.refill_fast())
            bits_ = refilled(bits_, input);
    }
    void check_not_past_end() const
    {
        if (bits_.past_end())
            throw_truncated_data();
    }

    DeflateBitReader bits_;

    Stage stage_ = Stage::block_header;
    bool final_block_ = false;
    std::size_t stored_left_ = 0;
    // A match cut at a piece's end, to be finished in the next piece.
    std::size_t match_left_ = 0;
    std::size_t match_distance_ = 0;
    HuffmanTable literal_lengths_;
    HuffmanTable distances_;
    const HuffmanTable* current_literal_lengths_ = nullptr;
    const HuffmanTable* current_distances_ = nullptr;

    // The last 64 KiB of output, then the piece being made, then the 40 bytes that a
    // match's copy may run into past its end.
    std::unique_ptr<unsigned char[]> window_;
    std::size_t position_ = 0;
};

}  // namespace zipmerge
