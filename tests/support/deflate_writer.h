#pragma once

#include "zip_fixture.h"

#include <QByteArray>

#include <cstdint>

// Raw Deflate or Deflate64 data in one block with the fixed Huffman code, written symbol by
// symbol: for data no compressor makes on demand, such as gigabytes of zeros in a few
// megabytes, or Deflate64's longest matches (65,538 bytes) and furthest distances (65,536).
class FixedHuffmanWriter {
public:
    explicit FixedHuffmanWriter(bool deflate64 = false);

    void literal(unsigned char byte);
    // length: 3..258 (Deflate) or 3..65,538 (Deflate64); distance: 1..32,768 or 1..65,536.
    void match(unsigned length, unsigned distance);
    // Ends the block (the last one) and returns the whole stream.
    QByteArray finish();

private:
    void put_bits(std::uint32_t value, unsigned count);
    void put_code(unsigned symbol);

    bool deflate64_;
    QByteArray out_;
    std::uint64_t buffer_ = 0;
    unsigned count_ = 0;
};

// `size` bytes of `unit` repeated, as Deflate: the unit in literals, then matches.
QByteArray deflated_repetition(const QByteArray& unit, std::uint64_t size);
// `size` zero bytes as Deflate.
QByteArray deflated_zeros(std::uint64_t size);
// The CRC-32 of `size` zero bytes.
std::uint32_t crc32_of_zeros(std::uint64_t size);
// An entry of `size` zero bytes (less than 4 GiB), deflated: gigabytes in a few megabytes.
RawEntry deflated_zeros_entry(const QByteArray& name, std::uint64_t size);
