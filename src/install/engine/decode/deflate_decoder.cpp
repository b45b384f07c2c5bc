#include "install/engine/decode/deflate_decoder.h"

#include "install/engine/decode/decode_error.h"

#include <isa-l/igzip_lib.h>

namespace zipmerge {

DeflateDecoder::DeflateDecoder() : state_(std::make_unique_for_overwrite<inflate_state>()) {}

DeflateDecoder::~DeflateDecoder() = default;

void DeflateDecoder::begin()
{
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_DEFLATE;  // raw deflate; the caller checks the entry's CRC
}

StreamDecoder::Step DeflateDecoder::step(StreamInput& input, std::span<unsigned char> out)
{
    // Pieces are never larger than largest_piece_size, so the counts fit ISA-L's 32 bits.
    inflate_state& state = *state_;
    state.next_in = const_cast<unsigned char*>(input.rest().data());
    state.avail_in = static_cast<std::uint32_t>(input.rest().size());
    state.next_out = out.data();
    state.avail_out = static_cast<std::uint32_t>(out.size());
    if (isal_inflate(&state) < 0)
        throw_damaged_data();
    input.consume(input.rest().size() - state.avail_in);
    return {out.size() - state.avail_out, state.block_state == ISAL_BLOCK_FINISH};
}

}  // namespace zipmerge
