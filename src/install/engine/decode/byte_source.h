#pragma once

#include "install/engine/base/piece_size.h"

#include <cstddef>
#include <span>

namespace zipmerge {

// A stream of bytes handed out piece by piece: an entry's stored bytes, or the content a
// decoder makes of them. A piece stays valid until the next call.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The next piece, at most largest_piece_size, never empty while bytes remain; an empty span once the stream has ended.
    // Throws InstallError if the bytes can't be read or decoded.
    virtual std::span<const unsigned char> next() = 0;
};

// A decoder: a ByteSource of the content it decodes from another one. One decoder serves
// many entries in turn, keeping its buffers.
class Decoder : public ByteSource {
public:
    // Begins a new stream read from `input`, which must outlive it.
    virtual void start(ByteSource& input) = 0;
};

// The most memory one decoder may take. Data that needs more (a huge dictionary or window)
// is refused rather than allowed to exhaust the machine.
constexpr std::size_t decoder_memory_limit = 256u << 20;

}  // namespace zipmerge
