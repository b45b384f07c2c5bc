#pragma once

#include "install/engine/decode/byte_source.h"

#include <memory>

struct inflate_state;

namespace zipmerge {

// Deflate (ZIP method 8), streamed through ISA-L's inflate.
class DeflateDecoder final : public Decoder {
public:
    DeflateDecoder();
    ~DeflateDecoder() override;

    void start(ByteSource& input) override;
    std::span<const unsigned char> next() override;

private:
    ByteSource* input_ = nullptr;
    std::unique_ptr<inflate_state> state_;
    std::unique_ptr<unsigned char[]> output_;
    bool input_ended_ = false;
    bool ended_ = false;
};

}  // namespace zipmerge
