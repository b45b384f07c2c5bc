/*
 * Decompresses Zstandard data step by step through one libzstd context, kept from one run of data
 * to the next. begin() readies the context, then each step() turns some input into output and
 * reports how much it wrote and whether the data has ended. between_frames_ carries over from step
 * to step, since an end is accepted only there.
 */
#include "install/engine/decode/zstd_decoder.h"

#include "install/engine/decode/decode_error.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <bit>

namespace zipmerge {

void ZstdDecoder::FreeContext::operator()(ZSTD_DCtx_s* context) const
{
    ZSTD_freeDCtx(context);
}

// The window limit is set as a power of two, so the memory limit is rounded down: 100 MiB would
// give 26, a window of 64 MiB.
ZstdDecoder::ZstdDecoder() : context_(ZSTD_createDCtx())
{
    if (!context_)
        throw_out_of_memory();
    // The window is the decoder's memory; frames that ask for more are refused.
    ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, std::bit_width(decoder_memory_limit) - 1);
}

ZstdDecoder::~ZstdDecoder() = default;

void ZstdDecoder::begin()
{
    // Drops a half-read frame but keeps the parameters, so the window limit set in the constructor
    // still holds.
    ZSTD_DCtx_reset(context_.get(), ZSTD_reset_session_only);
    between_frames_ = true;
}

StreamDecoder::Step ZstdDecoder::step(StreamInput& input, std::span<unsigned char> out)
{
    // The data may end after any whole frame.
    if (input.exhausted() && between_frames_)
        return {0, true};
    ZSTD_inBuffer in{input.rest().data(), input.rest().size(), 0};
    ZSTD_outBuffer to{out.data(), out.size(), 0};
    const std::size_t result = ZSTD_decompressStream(context_.get(), &to, &in);
    if (ZSTD_isError(result)) {
        switch (ZSTD_getErrorCode(result)) {
        case ZSTD_error_frameParameter_windowTooLarge:
            throw_needs_too_much_memory(decoder_memory_limit);
        case ZSTD_error_memory_allocation:
            throw_out_of_memory();
        default:
            throw_damaged_data();
        }
    }
    input.consume(in.pos);
    // Zero means a frame is decoded and fully flushed; any other value means more is to come.
    between_frames_ = result == 0;
    return {to.pos, false};
}

}  // namespace zipmerge
