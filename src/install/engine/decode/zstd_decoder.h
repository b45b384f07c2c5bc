#pragma once

#include "install/engine/decode/byte_source.h"

#include <memory>

struct ZSTD_DCtx_s;

namespace zipmerge {

// Zstandard (ZIP method 93), streamed through libzstd: one or more frames.
class ZstdDecoder final : public Decoder {
public:
    ZstdDecoder();
    ~ZstdDecoder() override;

    void start(ByteSource& input) override;
    std::span<const unsigned char> next() override;

private:
    struct FreeContext {
        void operator()(ZSTD_DCtx_s* context) const;
    };

    ByteSource* input_ = nullptr;
    std::unique_ptr<ZSTD_DCtx_s, FreeContext> context_;
    std::unique_ptr<unsigned char[]> output_;
    std::span<const unsigned char> in_;
    bool input_ended_ = false;
    bool between_frames_ = true;
    bool ended_ = false;
};

}  // namespace zipmerge
