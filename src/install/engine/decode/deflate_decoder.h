#pragma once

#include "install/engine/decode/stream_decoder.h"

#include <memory>

struct inflate_state;

namespace zipmerge {

// Deflate (ZIP method 8), streamed through ISA-L's inflate.
class DeflateDecoder final : public StreamDecoder {
public:
    DeflateDecoder();
    ~DeflateDecoder() override;

private:
    void begin() override;
    Step step(StreamInput& input, std::span<unsigned char> out) override;

    std::unique_ptr<inflate_state> state_;
};

}  // namespace zipmerge
