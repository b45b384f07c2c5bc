#include "install/engine/decode/deflate64_decoder.h"

#include "install/engine/decode/decode_error.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zipmerge {
namespace {

constexpr std::size_t window_size = 64 * 1024;
// What copy_match writes without a branch: five 8-byte copies.
constexpr std::size_t unrolled_copy = 5 * 8;
// A match's copy may run past its end, and so past the piece's end: by the unrolled copy
// less one byte for a match of one byte (the rest of one cut by the previous piece's end),
// by at most 7 bytes for a longer one copied on 8 bytes at a time.
constexpr std::size_t copy_overrun = 40;
static_assert(copy_overrun >= unrolled_copy - 1);
constexpr std::size_t buffer_size = window_size + largest_piece_size + copy_overrun;

constexpr unsigned max_code_bits = 15;
constexpr unsigned literal_length_primary_bits = 10;
constexpr unsigned distance_primary_bits = 8;
constexpr unsigned code_length_primary_bits = 7;
constexpr unsigned end_of_block = 256;

// The hot loop takes up to this many literals, each of at most the primary table's bits,
// per refill.
constexpr int literals_per_refill = 3;
static_assert(literals_per_refill * literal_length_primary_bits <= DeflateBitReader::bits_after_refill);
// A length's code and its extra bits (16 for Deflate64's code 285) per refill, then a
// distance's code and extra bits per refill.
static_assert(max_code_bits + 16 <= DeflateBitReader::bits_after_refill);
static_assert(max_code_bits + 14 <= DeflateBitReader::bits_after_refill);

// Length codes 257..285. Deflate64 gives code 285 a base of 3 and 16 extra bits.
constexpr std::uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::uint8_t length_extra_bits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Distance codes 0..31; Deflate stops at 29.
constexpr std::uint32_t distance_base[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                             49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                             2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t distance_extra_bits[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                  7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block gives the code lengths of the code-length code.
constexpr std::uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A table entry: a symbol with the bits it takes, or a link to a sub-table. Zero is a bit
// pattern that no code of the table starts with.
constexpr std::uint32_t sub_table_flag = 1u << 31;
// Marks a leaf whose symbol is a literal byte (below 256), for the literal loop.
constexpr std::uint32_t literal_flag = 1u << 30;

std::uint32_t leaf(unsigned symbol, unsigned bits)
{
    return symbol | (bits << 16) | (symbol < 256 ? literal_flag : 0);
}

unsigned entry_bits(std::uint32_t entry)
{
    return (entry >> 16) & 31;
}

unsigned reversed(unsigned code, unsigned bits)
{
    unsigned result = 0;
    for (unsigned i = 0; i < bits; ++i, code >>= 1)
        result = (result << 1) | (code & 1);
    return result;
}

// Builds the table of the canonical Huffman code with these code lengths (0: unused symbol).
// Over-subscribed lengths are damage; an incomplete code leaves slots that fail when met.
bool build_table(Deflate64Decoder::HuffmanTable& table, const std::uint8_t* lengths, unsigned symbols,
                 unsigned primary_bits)
{
    unsigned count[max_code_bits + 1] = {};
    for (unsigned symbol = 0; symbol < symbols; ++symbol)
        ++count[lengths[symbol]];
    count[0] = 0;
    int unused = 1;
    unsigned longest = 0;
    for (unsigned bits = 1; bits <= max_code_bits; ++bits) {
        unused = unused * 2 - static_cast<int>(count[bits]);
        if (unused < 0)
            return false;
        if (count[bits] > 0)
            longest = bits;
    }
    unsigned next_code[max_code_bits + 1] = {};
    for (unsigned bits = 1, code = 0; bits <= max_code_bits; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next_code[bits] = code;
    }

    const unsigned primary_size = 1u << primary_bits;
    const unsigned sub_bits = longest > primary_bits ? longest - primary_bits : 0;
    table.primary_bits = primary_bits;
    table.entries.assign(primary_size, 0);
    for (unsigned symbol = 0; symbol < symbols; ++symbol) {
        const unsigned bits = lengths[symbol];
        if (bits == 0)
            continue;
        const unsigned code = reversed(next_code[bits]++, bits);
        if (bits <= primary_bits) {
            for (unsigned slot = code; slot < primary_size; slot += 1u << bits)
                table.entries[slot] = leaf(symbol, bits);
            continue;
        }
        const unsigned prefix = code & (primary_size - 1);
        if (!(table.entries[prefix] & sub_table_flag)) {
            table.entries[prefix] = sub_table_flag | static_cast<std::uint32_t>(table.entries.size()) | (sub_bits << 16);
            table.entries.resize(table.entries.size() + (std::size_t{1} << sub_bits), 0);
        }
        const unsigned base = table.entries[prefix] & 0xffff;
        const unsigned rest = bits - primary_bits;
        for (unsigned slot = code >> primary_bits; slot < (1u << sub_bits); slot += 1u << rest)
            table.entries[base + slot] = leaf(symbol, rest);
    }
    return true;
}

struct FixedTables {
    Deflate64Decoder::HuffmanTable literal_lengths;
    Deflate64Decoder::HuffmanTable distances;

    FixedTables()
    {
        std::uint8_t lengths[288];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        build_table(literal_lengths, lengths, 288, literal_length_primary_bits);
        std::fill(lengths, lengths + 32, 5);
        build_table(distances, lengths, 32, distance_primary_bits);
    }
};

const FixedTables& fixed_tables()
{
    static const FixedTables tables;
    return tables;
}

unsigned decode_symbol(const std::uint32_t* table, unsigned primary_bits, DeflateBitReader& bits)
{
    std::uint32_t entry = table[bits.bits & ((1u << primary_bits) - 1)];
    if (entry & sub_table_flag) {
        bits.drop(primary_bits);
        entry = table[(entry & 0xffff) + (bits.bits & ((1u << entry_bits(entry)) - 1))];
    }
    const unsigned used = entry_bits(entry);
    if (used == 0)
        throw_damaged_data();
    bits.drop(used);
    return entry & 0xffff;
}

unsigned decode_symbol(const Deflate64Decoder::HuffmanTable& table, DeflateBitReader& bits)
{
    return decode_symbol(table.entries.data(), table.primary_bits, bits);
}

// Copies `length` bytes from `distance` back, which may overlap what it writes.
void copy_match(unsigned char* to, std::size_t distance, std::size_t length)
{
    const unsigned char* const from = to - distance;
    if (distance >= 8) {
        // Most matches are short: five 8-byte copies without a branch cover up to 40 bytes,
        // writing past the match where the window has room for it.
        std::memcpy(to, from, 8);
        std::memcpy(to + 8, from + 8, 8);
        std::memcpy(to + 16, from + 16, 8);
        std::memcpy(to + 24, from + 24, 8);
        std::memcpy(to + 32, from + 32, 8);
        for (std::size_t done = unrolled_copy; done < length; done += 8)
            std::memcpy(to + done, from + done, 8);
    } else if (distance == 1) {
        std::memset(to, *from, length);
    } else {
        for (std::size_t done = 0; done < length; ++done)
            to[done] = from[done];
    }
}

}  // namespace

Deflate64Decoder::Deflate64Decoder() : window_(std::make_unique_for_overwrite<unsigned char[]>(buffer_size)) {}

Deflate64Decoder::~Deflate64Decoder() = default;

void Deflate64Decoder::begin()
{
    bits_ = {};
    stage_ = Stage::block_header;
    final_block_ = false;
    stored_left_ = 0;
    match_left_ = 0;
    position_ = 0;
}

// The next piece follows the output so far in the window, which later matches may refer to;
// of that only the last 64 KiB is kept.
std::span<unsigned char> Deflate64Decoder::piece_room()
{
    if (position_ > window_size) {
        std::memmove(window_.get(), window_.get() + position_ - window_size, window_size);
        position_ = window_size;
    }
    return {window_.get() + position_, largest_piece_size};
}

StreamDecoder::Step Deflate64Decoder::step(StreamInput& input, std::span<unsigned char> out)
{
    position_ = static_cast<std::size_t>(out.data() - window_.get());
    const std::size_t start = position_;
    bits_.in = input.rest();
    decode_until(input, start + out.size());
    input.advance_to(bits_.in);
    return {position_ - start, stage_ == Stage::done};
}

// Fills the window up to `limit` unless the data ends first.
void Deflate64Decoder::decode_until(StreamInput& input, std::size_t limit)
{
    while (position_ < limit) {
        switch (stage_) {
        case Stage::block_header:
            if (final_block_) {
                check_not_past_end();
                stage_ = Stage::done;
                return;
            }
            read_block_header(input);
            break;
        case Stage::stored_block:
            copy_stored_block(input, limit);
            break;
        case Stage::huffman_block:
            decode_huffman_block(input, limit);
            break;
        case Stage::done:
            return;
        }
    }
}

void Deflate64Decoder::read_block_header(StreamInput& input)
{
    refill(input);
    final_block_ = bits_.take(1) != 0;
    switch (bits_.take(2)) {
    case 0: {
        bits_.drop(bits_.count % 8);
        const std::uint32_t length = bits_.take(16);
        const std::uint32_t complement = bits_.take(16);
        // Zero bits past a cut end make a length that disagrees with its complement: the
        // stream was cut short, which says more than that its data is invalid.
        check_not_past_end();
        if (length != (~complement & 0xffff))
            throw_damaged_data();
        stored_left_ = length;
        stage_ = Stage::stored_block;
        return;
    }
    case 1:
        current_literal_lengths_ = &fixed_tables().literal_lengths;
        current_distances_ = &fixed_tables().distances;
        stage_ = Stage::huffman_block;
        return;
    case 2:
        read_dynamic_tables(input);
        current_literal_lengths_ = &literal_lengths_;
        current_distances_ = &distances_;
        stage_ = Stage::huffman_block;
        return;
    default:
        throw_damaged_data();
    }
}

void Deflate64Decoder::read_dynamic_tables(StreamInput& input)
{
    const unsigned literal_length_codes = bits_.take(5) + 257;
    const unsigned distance_codes = bits_.take(5) + 1;
    const unsigned code_length_codes = bits_.take(4) + 4;
    std::uint8_t code_length_lengths[19] = {};
    for (unsigned i = 0; i < code_length_codes; ++i) {
        refill(input);
        code_length_lengths[code_length_order[i]] = static_cast<std::uint8_t>(bits_.take(3));
    }
    HuffmanTable code_lengths;
    if (!build_table(code_lengths, code_length_lengths, 19, code_length_primary_bits))
        throw_damaged_data();

    std::uint8_t lengths[288 + 32] = {};
    const unsigned total = literal_length_codes + distance_codes;
    for (unsigned filled = 0; filled < total;) {
        refill(input);
        const unsigned symbol = decode_symbol(code_lengths, bits_);
        if (symbol < 16) {
            lengths[filled++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        unsigned repeat;
        if (symbol == 16) {
            if (filled == 0)
                throw_damaged_data();
            value = lengths[filled - 1];
            repeat = 3 + bits_.take(2);
        } else if (symbol == 17) {
            repeat = 3 + bits_.take(3);
        } else {
            repeat = 11 + bits_.take(7);
        }
        if (repeat > total - filled)
            throw_damaged_data();
        std::fill(lengths + filled, lengths + filled + repeat, value);
        filled += repeat;
    }
    check_not_past_end();
    // Without a code for the end of the block, the block could never end.
    if (lengths[end_of_block] == 0
        || !build_table(literal_lengths_, lengths, literal_length_codes, literal_length_primary_bits)
        || !build_table(distances_, lengths + literal_length_codes, distance_codes, distance_primary_bits))
        throw_damaged_data();
}

void Deflate64Decoder::copy_stored_block(StreamInput& input, std::size_t limit)
{
    unsigned char* const out = window_.get();
    // Whole bytes already in the bit buffer come first (it holds whole bytes here).
    while (stored_left_ > 0 && position_ < limit && bits_.count >= 8) {
        if (bits_.count < bits_.padding + 8)
            throw_truncated_data();
        out[position_++] = static_cast<unsigned char>(bits_.take(8));
        --stored_left_;
    }
    while (stored_left_ > 0 && position_ < limit) {
        if (bits_.in.empty() && !bits_.next_piece(input))
            throw_truncated_data();
        const std::size_t count = std::min({stored_left_, limit - position_, bits_.in.size()});
        std::memcpy(out + position_, bits_.in.data(), count);
        position_ += count;
        bits_.in = bits_.in.subspan(count);
        stored_left_ -= count;
    }
    if (stored_left_ == 0)
        stage_ = Stage::block_header;
}

// The hot loop. The bit reader lives in a local copy: stores to the output could alias
// members.
void Deflate64Decoder::decode_huffman_block(StreamInput& input, std::size_t limit)
{
    const std::uint32_t* const literal_lengths = current_literal_lengths_->entries.data();
    const std::uint32_t* const distances = current_distances_->entries.data();
    unsigned char* const out = window_.get();
    std::size_t position = position_;
    DeflateBitReader bits = bits_;

    if (match_left_ > 0) {
        const std::size_t length = std::min(match_left_, limit - position);
        copy_match(out + position, match_distance_, length);
        position += length;
        match_left_ -= length;
    }
    constexpr std::uint32_t primary_mask = (1u << literal_length_primary_bits) - 1;
    while (position < limit) {
        if (!bits.refill_fast())
            bits = refilled(bits, input);
        // Literals whose whole code is in the primary table, up to three per refill (3 x 10
        // of the 56 or more bits in hand, asserted above): most of the symbols of data that
        // compresses poorly.
        std::uint32_t entry = literal_lengths[bits.bits & primary_mask];
        if (entry & literal_flag) {
            int taken = 0;
            do {
                bits.drop(entry_bits(entry));
                out[position++] = static_cast<unsigned char>(entry);
                entry = literal_lengths[bits.bits & primary_mask];
            } while (++taken < literals_per_refill && (entry & literal_flag) && position < limit);
            continue;
        }
        const unsigned symbol = decode_symbol(literal_lengths, literal_length_primary_bits, bits);
        if (symbol < 256) {
            out[position++] = static_cast<unsigned char>(symbol);
            continue;
        }
        if (symbol == end_of_block) {
            stage_ = Stage::block_header;
            break;
        }
        const unsigned length_code = symbol - 257;
        if (length_code >= 29)
            throw_damaged_data();
        const std::size_t length = length_base[length_code] + bits.take(length_extra_bits[length_code]);
        if (!bits.refill_fast())
            bits = refilled(bits, input);
        const unsigned distance_code = decode_symbol(distances, distance_primary_bits, bits);
        if (distance_code >= 32)
            throw_damaged_data();
        const std::size_t distance = distance_base[distance_code] + bits.take(distance_extra_bits[distance_code]);
        if (distance > position)
            throw_damaged_data();  // before the start of the data

        // A match may run past the piece's end: the rest of it begins the next piece.
        const std::size_t room = limit - position;
        if (length > room) {
            copy_match(out + position, distance, room);
            position += room;
            match_left_ = length - room;
            match_distance_ = distance;
            break;
        }
        copy_match(out + position, distance, length);
        position += length;
    }
    bits_ = bits;
    position_ = position;
}

}  // namespace zipmerge
