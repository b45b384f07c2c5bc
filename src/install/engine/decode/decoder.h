#pragma once

#include "install/engine/base/byte_source.h"

#include <cstddef>

namespace zipmerge {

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
