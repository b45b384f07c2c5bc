#include "install/engine/decode/stream_decoder.h"

#include "install/engine/decode/decode_error.h"

namespace zipmerge {

void StreamDecoder::start(ByteSource& input)
{
    input_.start(input);
    ended_ = false;
    begin();
}

std::span<unsigned char> StreamDecoder::piece_room()
{
    if (!output_)
        output_ = std::make_unique_for_overwrite<unsigned char[]>(piece_size());
    return {output_.get(), piece_size()};
}

std::span<const unsigned char> StreamDecoder::next()
{
    if (ended_)
        return {};
    const std::span<unsigned char> room = piece_room();
    std::size_t made = 0;
    unsigned stalls = 0;
    while (made < room.size()) {
        input_.pull();
        const std::size_t in_hand = input_.rest().size();
        const Step step = this->step(input_, room.subspan(made));
        made += step.made;
        if (step.ended) {
            ended_ = true;
            break;
        }
        if (step.made > 0 || input_.rest().size() < in_hand) {
            stalls = 0;
            continue;
        }
        // Nothing read, nothing made: with no input left the data stops short; with input in
        // hand a library may take one call to say so, but never loops there.
        if (in_hand == 0)
            throw_truncated_data();
        if (++stalls > 1)
            throw_damaged_data();
    }
    return room.first(made);
}

}  // namespace zipmerge
