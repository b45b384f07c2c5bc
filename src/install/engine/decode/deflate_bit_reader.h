#pragma once

#include "install/engine/decode/decode_error.h"
#include "install/engine/decode/stream_decoder.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace zipmerge {

// Deflate's bits, least significant first, read ahead from the input up to 64 at a time.
// A plain value, so that a hot loop can hold its own copy in registers.
//
// Past the end of the input it adds zero bits and counts them: valid data never uses them,
// so reaching into them (past_end) means the data was cut short.
struct DeflateBitReader {
    std::uint64_t bits = 0;  // bits above `count` are always zero
    unsigned count = 0;
    unsigned padding = 0;                // zero bits added past the end of the input
    std::span<const unsigned char> in;   // what is left of the input piece in hand

    // The fewest bits in hand after a refill, whichever way it went: what a decoder may take
    // before it refills again.
    static constexpr unsigned bits_after_refill = 56;

    // Whole bytes that fit above `count` bits in the 64-bit buffer, less one bit, so that a
    // shift by the byte count's bits stays below 64.
    static constexpr unsigned bytes_to_fill(unsigned count) { return (63 - count) / 8; }

    // Tops the buffer up to 56 bits or more from the piece in hand, 8 bytes at a time (it may
    // stop at exactly 56); false where fewer than 8 bytes are left in it and refilled() has to.
    bool refill_fast()
    {
        if (count > 56)
            return true;
        if (in.size() < 8)
            return false;
        std::uint64_t next;
        std::memcpy(&next, in.data(), sizeof next);
        if constexpr (std::endian::native == std::endian::big)
            next = __builtin_bswap64(next);
        const unsigned bytes = bytes_to_fill(count);
        bits |= (next & ((1ull << (bytes * 8)) - 1)) << count;
        count += bytes * 8;
        in = in.subspan(bytes);
        return true;
    }

    std::uint32_t take(unsigned n)
    {
        const auto value = static_cast<std::uint32_t>(bits & ((1ull << n) - 1));
        drop(n);
        return value;
    }

    void drop(unsigned n)
    {
        bits >>= n;
        count -= n;
    }

    bool past_end() const { return count < padding; }

    // Moves the input past what was read of the piece in hand, and takes the next piece.
    // False once the input has ended.
    bool next_piece(StreamInput& input)
    {
        input.advance_to(in);
        input.pull();
        in = input.rest();
        return !in.empty();
    }
};

// Every count refill_fast() tops up ends with at least bits_after_refill bits in hand.
static_assert([] {
    for (unsigned count = 0; count <= 56; ++count)
        if (count + DeflateBitReader::bytes_to_fill(count) * 8 < DeflateBitReader::bits_after_refill)
            return false;
    return true;
}());

// The reader topped up to more than 56 bits, byte by byte across input pieces and with
// padding past the end. Taken and given by value, so a caller's copy can stay in registers.
[[gnu::noinline]] inline DeflateBitReader refilled(DeflateBitReader reader, StreamInput& input)
{
    while (reader.count <= 56) {
        if (reader.in.empty())
            reader.next_piece(input);
        if (!reader.in.empty()) {
            reader.bits |= std::uint64_t{reader.in.front()} << reader.count;
            reader.in = reader.in.subspan(1);
        } else {
            if (reader.past_end())
                throw_truncated_data();
            reader.padding += 8;
        }
        reader.count += 8;
    }
    return reader;
}

}  // namespace zipmerge
