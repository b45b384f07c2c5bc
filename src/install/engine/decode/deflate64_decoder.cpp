#include "install/engine/decode/deflate64_decoder.h"

#include "install/engine/decode/decode_error.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zipmerge {
namespace {

constexpr std::size_t window_size = 64 * 1024;
constexpr std::size_t max_match_length = 65'538;
// One match or stored block may start just before the piece's end; 8-byte copies may run
// up to 7 bytes past a match.
constexpr std::size_t buffer_size = window_size + piece_size + max_match_length + 16;

constexpr unsigned max_code_bits = 15;
constexpr unsigned literal_length_primary_bits = 10;
constexpr unsigned distance_primary_bits = 8;
constexpr unsigned code_length_primary_bits = 7;
constexpr unsigned end_of_block = 256;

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

std::uint32_t leaf(unsigned symbol, unsigned bits)
{
    return symbol | (bits << 16);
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

std::uint64_t load_little_endian_64(const unsigned char* bytes)
{
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::big)
        value = __builtin_bswap64(value);
    return value;
}

// The bit buffer's steps, shared by the members and the hot loop, which keeps its own copy
// of the buffer in locals.

// Tops the buffer up from the piece in hand, 8 bytes at a time; false where fewer than 8
// bytes are left in it and the byte-by-byte path has to.
bool refill_from_piece(std::uint64_t& bits, unsigned& bit_count, std::span<const unsigned char>& in)
{
    if (bit_count > 56)
        return true;
    if (in.size() < 8)
        return false;
    const unsigned bytes = (63 - bit_count) / 8;
    bits |= (load_little_endian_64(in.data()) & ((1ull << (bytes * 8)) - 1)) << bit_count;
    bit_count += bytes * 8;
    in = in.subspan(bytes);
    return true;
}

std::uint32_t take_bits(std::uint64_t& bits, unsigned& bit_count, unsigned count)
{
    const auto value = static_cast<std::uint32_t>(bits & ((1ull << count) - 1));
    bits >>= count;
    bit_count -= count;
    return value;
}

unsigned decode_symbol_with(const std::uint32_t* table, unsigned primary_bits, std::uint64_t& bits,
                            unsigned& bit_count)
{
    std::uint32_t entry = table[bits & ((1u << primary_bits) - 1)];
    if (entry & sub_table_flag) {
        bits >>= primary_bits;
        bit_count -= primary_bits;
        entry = table[(entry & 0xffff) + (bits & ((1u << entry_bits(entry)) - 1))];
    }
    const unsigned used = entry_bits(entry);
    if (used == 0)
        throw_damaged_data();
    bits >>= used;
    bit_count -= used;
    return entry & 0xffff;
}

}  // namespace

Deflate64Decoder::Deflate64Decoder() : window_(std::make_unique_for_overwrite<unsigned char[]>(buffer_size)) {}

Deflate64Decoder::~Deflate64Decoder() = default;

void Deflate64Decoder::start(ByteSource& input)
{
    input_ = &input;
    in_ = {};
    input_ended_ = false;
    bits_ = 0;
    bit_count_ = 0;
    padding_bits_ = 0;
    stage_ = Stage::block_header;
    final_block_ = false;
    stored_left_ = 0;
    position_ = 0;
}

std::span<const unsigned char> Deflate64Decoder::next()
{
    if (stage_ == Stage::done)
        return {};
    // Keep the last 64 KiB, which later matches may refer to, and make the next piece after it.
    if (position_ > window_size) {
        std::memmove(window_.get(), window_.get() + position_ - window_size, window_size);
        position_ = window_size;
    }
    const std::size_t start = position_;
    decode_until(start + piece_size);
    return {window_.get() + start, position_ - start};
}

void Deflate64Decoder::decode_until(std::size_t limit)
{
    while (position_ < limit) {
        switch (stage_) {
        case Stage::block_header:
            if (final_block_) {
                check_not_past_end();
                stage_ = Stage::done;
                return;
            }
            read_block_header();
            break;
        case Stage::stored_block:
            copy_stored_block();
            break;
        case Stage::huffman_block:
            decode_huffman_block(limit);
            break;
        case Stage::done:
            return;
        }
    }
}

void Deflate64Decoder::refill()
{
    if (!refill_from_piece(bits_, bit_count_, in_))
        refill_slowly();
}

// Byte by byte, taking the next input piece when one runs out. Past the end of the input it
// adds zero bits and counts them: valid data never uses them (check_not_past_end).
void Deflate64Decoder::refill_slowly()
{
    while (bit_count_ <= 56) {
        if (in_.empty() && !input_ended_) {
            in_ = input_->next();
            input_ended_ = in_.empty();
        }
        if (!in_.empty()) {
            bits_ |= std::uint64_t{in_.front()} << bit_count_;
            in_ = in_.subspan(1);
        } else {
            check_not_past_end();
            padding_bits_ += 8;
        }
        bit_count_ += 8;
    }
}

void Deflate64Decoder::check_not_past_end() const
{
    if (bit_count_ < padding_bits_)
        throw_truncated_data();
}

std::uint32_t Deflate64Decoder::take(unsigned count)
{
    return take_bits(bits_, bit_count_, count);
}

unsigned Deflate64Decoder::decode_symbol(const HuffmanTable& table)
{
    return decode_symbol_with(table.entries.data(), table.primary_bits, bits_, bit_count_);
}

void Deflate64Decoder::read_block_header()
{
    refill();
    final_block_ = take(1) != 0;
    switch (take(2)) {
    case 0: {
        drop(bit_count_ % 8);
        const std::uint32_t length = take(16);
        const std::uint32_t complement = take(16);
        if (length != (~complement & 0xffff))
            throw_damaged_data();
        check_not_past_end();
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
        read_dynamic_tables();
        current_literal_lengths_ = &literal_lengths_;
        current_distances_ = &distances_;
        stage_ = Stage::huffman_block;
        return;
    default:
        throw_damaged_data();
    }
}

void Deflate64Decoder::read_dynamic_tables()
{
    const unsigned literal_length_codes = take(5) + 257;
    const unsigned distance_codes = take(5) + 1;
    const unsigned code_length_codes = take(4) + 4;
    std::uint8_t code_length_lengths[19] = {};
    for (unsigned i = 0; i < code_length_codes; ++i) {
        refill();
        code_length_lengths[code_length_order[i]] = static_cast<std::uint8_t>(take(3));
    }
    HuffmanTable code_lengths;
    if (!build_table(code_lengths, code_length_lengths, 19, code_length_primary_bits))
        throw_damaged_data();

    std::uint8_t lengths[288 + 32] = {};
    const unsigned total = literal_length_codes + distance_codes;
    for (unsigned filled = 0; filled < total;) {
        refill();
        const unsigned symbol = decode_symbol(code_lengths);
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
            repeat = 3 + take(2);
        } else if (symbol == 17) {
            repeat = 3 + take(3);
        } else {
            repeat = 11 + take(7);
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

void Deflate64Decoder::copy_stored_block()
{
    unsigned char* const out = window_.get();
    // Whole bytes already in the bit buffer come first (it holds whole bytes here).
    while (stored_left_ > 0 && bit_count_ >= 8) {
        if (bit_count_ < padding_bits_ + 8)
            throw_truncated_data();
        out[position_++] = static_cast<unsigned char>(bits_);
        drop(8);
        --stored_left_;
    }
    while (stored_left_ > 0) {
        if (in_.empty()) {
            if (input_ended_)
                throw_truncated_data();
            in_ = input_->next();
            input_ended_ = in_.empty();
            continue;
        }
        const std::size_t count = std::min(stored_left_, in_.size());
        std::memcpy(out + position_, in_.data(), count);
        position_ += count;
        in_ = in_.subspan(count);
        stored_left_ -= count;
    }
    stage_ = Stage::block_header;
}

// The hot loop. The bit buffer lives in locals: stores to the output could alias members.
void Deflate64Decoder::decode_huffman_block(std::size_t limit)
{
    const std::uint32_t* const literal_lengths = current_literal_lengths_->entries.data();
    const std::uint32_t* const distances = current_distances_->entries.data();
    unsigned char* const out = window_.get();
    std::size_t position = position_;
    std::uint64_t bits = bits_;
    unsigned bit_count = bit_count_;
    std::span<const unsigned char> in = in_;

    auto refill = [&] {
        if (refill_from_piece(bits, bit_count, in))
            return;
        bits_ = bits;
        bit_count_ = bit_count;
        in_ = in;
        refill_slowly();
        bits = bits_;
        bit_count = bit_count_;
        in = in_;
    };
    auto decode = [&](const std::uint32_t* table, unsigned primary_bits) {
        return decode_symbol_with(table, primary_bits, bits, bit_count);
    };
    auto take = [&](unsigned count) { return take_bits(bits, bit_count, count); };

    while (position < limit) {
        refill();
        const unsigned symbol = decode(literal_lengths, literal_length_primary_bits);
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
        const std::size_t length = length_base[length_code] + take(length_extra_bits[length_code]);
        refill();
        const unsigned distance_code = decode(distances, distance_primary_bits);
        if (distance_code >= 32)
            throw_damaged_data();
        const std::size_t distance = distance_base[distance_code] + take(distance_extra_bits[distance_code]);
        if (distance > position)
            throw_damaged_data();  // before the start of the data

        unsigned char* const to = out + position;
        const unsigned char* const from = to - distance;
        if (distance >= 8) {
            for (std::size_t done = 0; done < length; done += 8)
                std::memcpy(to + done, from + done, 8);
        } else if (distance == 1) {
            std::memset(to, *from, length);
        } else {
            for (std::size_t done = 0; done < length; ++done)
                to[done] = from[done];
        }
        position += length;
    }
    bits_ = bits;
    bit_count_ = bit_count;
    in_ = in;
    position_ = position;
}

}  // namespace zipmerge
