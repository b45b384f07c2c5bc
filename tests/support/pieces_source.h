#pragma once

#include "install/engine/base/byte_source.h"

#include <algorithm>
#include <cstddef>
#include <span>

// Hands out bytes in pieces of one size, as a decoder's input; the bytes must outlive it.
class PiecesSource final : public zipmerge::ByteSource {
public:
    PiecesSource(std::span<const unsigned char> bytes, std::size_t piece) : rest_(bytes), piece_(piece) {}

    std::span<const unsigned char> next() override
    {
        const std::span<const unsigned char> piece = rest_.first(std::min(piece_, rest_.size()));
        rest_ = rest_.subspan(piece.size());
        return piece;
    }

private:
    std::span<const unsigned char> rest_;
    std::size_t piece_;
};
