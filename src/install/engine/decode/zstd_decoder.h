#pragma once

#include "install/engine/decode/stream_decoder.h"

#include <memory>

struct ZSTD_DCtx_s;

namespace zipmerge {

// Zstandard (ZIP method 93), streamed through libzstd: one or more frames.
class ZstdDecoder final : public StreamDecoder {
public:
    ZstdDecoder();
    ~ZstdDecoder() override;

private:
    struct FreeContext {
        void operator()(ZSTD_DCtx_s* context) const;
    };

    void begin() override;
    Step step(StreamInput& input, std::span<unsigned char> out) override;

    std::unique_ptr<ZSTD_DCtx_s, FreeContext> context_;
    bool between_frames_ = true;
};

}  // namespace zipmerge
