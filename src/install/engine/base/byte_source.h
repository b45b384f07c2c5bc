#pragma once

#include "install/engine/base/piece_size.h"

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

}  // namespace zipmerge
