#include "install/engine/decode/zstd_decoder.h"

#include "install/engine/decode/decode_error.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <bit>
#include <new>

namespace zipmerge {

void ZstdDecoder::FreeContext::operator()(ZSTD_DCtx_s* context) const
{
    ZSTD_freeDCtx(context);
}

ZstdDecoder::ZstdDecoder()
    : context_(ZSTD_createDCtx()), output_(std::make_unique_for_overwrite<unsigned char[]>(piece_size))
{
    if (!context_)
        throw std::bad_alloc();
    // The window is the decoder's memory; frames that ask for more are refused.
    ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, std::bit_width(decoder_memory_limit) - 1);
}

ZstdDecoder::~ZstdDecoder() = default;

void ZstdDecoder::start(ByteSource& input)
{
    input_ = &input;
    ZSTD_DCtx_reset(context_.get(), ZSTD_reset_session_only);
    in_ = {};
    input_ended_ = false;
    between_frames_ = true;
    ended_ = false;
}

std::span<const unsigned char> ZstdDecoder::next()
{
    if (ended_)
        return {};
    ZSTD_outBuffer out{output_.get(), piece_size, 0};
    while (out.pos < out.size) {
        if (in_.empty() && !input_ended_) {
            in_ = input_->next();
            input_ended_ = in_.empty();
        }
        if (in_.empty() && input_ended_ && between_frames_) {
            ended_ = true;
            break;
        }
        ZSTD_inBuffer in{in_.data(), in_.size(), 0};
        const std::size_t made_before = out.pos;
        const std::size_t result = ZSTD_decompressStream(context_.get(), &out, &in);
        if (ZSTD_isError(result)) {
            if (ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge)
                throw_needs_too_much_memory(decoder_memory_limit);
            throw_damaged_data();
        }
        in_ = in_.subspan(in.pos);
        between_frames_ = result == 0;
        if (in_.empty() && input_ended_ && !between_frames_ && in.pos == 0 && out.pos == made_before)
            throw_truncated_data();
    }
    return {output_.get(), out.pos};
}

}  // namespace zipmerge
