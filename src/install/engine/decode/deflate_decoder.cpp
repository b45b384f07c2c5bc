#include "install/engine/decode/deflate_decoder.h"

#include "install/engine/decode/decode_error.h"

#include <isa-l/igzip_lib.h>

namespace zipmerge {

DeflateDecoder::DeflateDecoder()
    : state_(std::make_unique_for_overwrite<inflate_state>()),
      output_(std::make_unique_for_overwrite<unsigned char[]>(piece_size))
{
}

DeflateDecoder::~DeflateDecoder() = default;

void DeflateDecoder::start(ByteSource& input)
{
    input_ = &input;
    input_ended_ = false;
    ended_ = false;
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_DEFLATE;  // raw deflate; the caller checks the entry's CRC
}

std::span<const unsigned char> DeflateDecoder::next()
{
    if (ended_)
        return {};
    inflate_state& state = *state_;
    state.next_out = output_.get();
    state.avail_out = piece_size;
    while (state.avail_out > 0) {
        if (state.avail_in == 0 && !input_ended_) {
            const std::span<const unsigned char> piece = input_->next();
            input_ended_ = piece.empty();
            state.next_in = const_cast<unsigned char*>(piece.data());
            state.avail_in = static_cast<std::uint32_t>(piece.size());
        }
        const std::uint32_t room_before = state.avail_out;
        if (isal_inflate(&state) < 0)
            throw_damaged_data();
        if (state.block_state == ISAL_BLOCK_FINISH) {
            ended_ = true;
            break;
        }
        // With all input taken, a call that makes nothing more means the data stops short.
        if (input_ended_ && state.avail_in == 0 && state.avail_out == room_before)
            throw_truncated_data();
    }
    return {output_.get(), piece_size - state.avail_out};
}

}  // namespace zipmerge
