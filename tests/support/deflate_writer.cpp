/*
 * Writes Deflate streams by hand, and builds long repetitions and their checksums from them. The
 * writer opens its single block on construction, takes literals and matches in output order, and
 * closes the block in finish, which must come last and once. Symbols pass through a bit buffer
 * that spills whole bytes into the output. The repetition helpers feed that writer, so a huge run
 * costs a few bits for every 258 bytes.
 */
#include "deflate_writer.h"

#include <libdeflate.h>

#include <algorithm>

#include <stdexcept>
#include <vector>

namespace {

// Entry i belongs to length symbol 257 + i: the shortest length it stands for, with the table
// below giving how many extra bits are added to it.
constexpr unsigned length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr unsigned length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Codes 30 and 31 exist only in Deflate64; match starts its search at 29 for plain Deflate to keep
// them out.
constexpr unsigned distance_base[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                        49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                        2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr unsigned distance_extra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Mirrors the lowest `bits` bits, so 110 becomes 011. put_bits sends the lowest bit first, while a
// Huffman code must start with its highest.
unsigned reversed(unsigned code, unsigned bits)
{
    unsigned result = 0;
    for (unsigned i = 0; i < bits; ++i, code >>= 1)
        result = (result << 1) | (code & 1);
    return result;
}

}  // namespace

FixedHuffmanWriter::FixedHuffmanWriter(bool deflate64) : deflate64_(deflate64)
{
    put_bits(1, 1);  // the last block
    put_bits(1, 2);  // fixed Huffman code
}

void FixedHuffmanWriter::put_bits(std::uint32_t value, unsigned count)
{
    // The value must have no bits set at or above count, or they would mix with the next symbol.
    // At most 7 bits wait here between calls.
    buffer_ |= std::uint64_t{value} << count_;
    count_ += count;
    while (count_ >= 8) {
        out_.append(static_cast<char>(buffer_ & 0xff));
        buffer_ >>= 8;
        count_ -= 8;
    }
}

// Huffman codes are packed from their most significant bit.
void FixedHuffmanWriter::put_code(unsigned symbol)
{
    if (symbol < 144)
        put_bits(reversed(0x30 + symbol, 8), 8);
    else if (symbol < 256)
        put_bits(reversed(0x190 + symbol - 144, 9), 9);
    else if (symbol < 280)
        put_bits(reversed(symbol - 256, 7), 7);
    else
        put_bits(reversed(0xc0 + symbol - 280, 8), 8);
}

void FixedHuffmanWriter::literal(unsigned char byte)
{
    put_code(byte);
}

void FixedHuffmanWriter::match(unsigned length, unsigned distance)
{
    const unsigned max_length = deflate64_ ? 65'538 : 258;
    const unsigned max_distance = deflate64_ ? 65'536 : 32'768;
    if (length < 3 || length > max_length || distance < 1 || distance > max_distance)
        throw std::invalid_argument("match out of range");
    // Code 285 is exactly 258 in Deflate; in Deflate64 it is 3 plus 16 extra bits.
    unsigned code = 27;
    if (deflate64_ ? length > 258 : length == 258)
        code = 28;
    else
        while (length_base[code] > length)
            --code;
    // Length 20 picks base 19, so symbol 269 with the remainder 1 in 2 extra bits; distance 10
    // then picks code 6, base 9, with 1 in 2 bits.
    put_code(257 + code);
    if (code == 28 && deflate64_)
        put_bits(length - 3, 16);
    else
        put_bits(length - length_base[code], length_extra[code]);
    unsigned distance_code = deflate64_ ? 31 : 29;
    while (distance_base[distance_code] > distance)
        --distance_code;
    put_bits(reversed(distance_code, 5), 5);
    put_bits(distance - distance_base[distance_code], distance_extra[distance_code]);
}

QByteArray FixedHuffmanWriter::finish()
{
    // Symbol 256 ends the block. Zero bits then fill the last byte, which would otherwise stay in
    // the buffer and be lost.
    put_code(256);
    if (count_ > 0)
        put_bits(0, 8 - count_);
    return out_;
}

// The unit must hold 1 to 32,768 bytes for its length to serve as a match distance. With "abc" and
// size 263, three literals and one match of 258 leave 2 bytes; they start at 261, a multiple of 3,
// so "a" and "b" follow.
QByteArray deflated_repetition(const QByteArray& unit, std::uint64_t size)
{
    FixedHuffmanWriter writer;
    std::uint64_t left = size;
    for (qsizetype i = 0; i < unit.size() && left > 0; ++i, --left)
        writer.literal(static_cast<unsigned char>(unit[i]));
    const auto distance = static_cast<unsigned>(unit.size());
    for (; left >= 258; left -= 258)
        writer.match(258, distance);
    if (left >= 3) {
        writer.match(static_cast<unsigned>(left), distance);
        left = 0;
    }
    // Fewer than 3 bytes left: they repeat the unit where the data stands.
    for (std::uint64_t at = size - left; left > 0; --left, ++at)
        writer.literal(static_cast<unsigned char>(unit[static_cast<qsizetype>(at % unit.size())]));
    return writer.finish();
}

QByteArray deflated_zeros(std::uint64_t size)
{
    return deflated_repetition(QByteArray(1, '\0'), size);
}

std::uint32_t crc32_of_zeros(std::uint64_t size)
{
    static const std::vector<unsigned char> zeros(1 << 20, 0);
    std::uint32_t crc = 0;
    // The running CRC is passed back in for the next piece, so memory stays at 1 MiB whatever the
    // size.
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        crc = libdeflate_crc32(crc, zeros.data(), piece);
        left -= piece;
    }
    return crc;
}

RawEntry deflated_zeros_entry(const QByteArray& name, std::uint64_t size)
{
    return compressed(name, 8, deflated_zeros(size), crc32_of_zeros(size), static_cast<std::uint32_t>(size));
}
