#pragma once

#include "install/engine/decode/stream_decoder.h"

#include <memory>

namespace zipmerge {

// BZip2 (ZIP method 12), streamed through libbz2. Its blocks carry CRCs of their own,
// which libbz2 checks; the entry's CRC-32 is checked by the caller like any other.
class BZip2Decoder final : public StreamDecoder {
public:
    BZip2Decoder();
    ~BZip2Decoder() override;

private:
    struct Stream;

    void begin() override;
    Step step(StreamInput& input, std::span<unsigned char> out) override;

    std::unique_ptr<Stream> stream_;
};

}  // namespace zipmerge
