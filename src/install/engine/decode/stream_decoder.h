#pragma once

#include "install/engine/decode/decoder.h"

#include <memory>

namespace zipmerge {

// A decoder's input: the rest of the piece in hand, and the next piece once it is used up.
class StreamInput {
public:
    void start(ByteSource& source)
    {
        source_ = &source;
        rest_ = {};
        ended_ = false;
    }

    std::span<const unsigned char> rest() const { return rest_; }
    // No bytes in hand and none to come.
    bool exhausted() const { return rest_.empty() && ended_; }
    void consume(std::size_t count) { rest_ = rest_.subspan(count); }
    // Moves on to `rest`, what is left of the piece in hand after a decoder read some of it.
    void advance_to(std::span<const unsigned char> rest) { rest_ = rest; }

    // Takes the next piece if the one in hand is used up; false once the input has ended.
    bool pull()
    {
        if (rest_.empty() && !ended_) {
            rest_ = source_->next();
            ended_ = rest_.empty();
        }
        return !rest_.empty();
    }

private:
    ByteSource* source_ = nullptr;
    std::span<const unsigned char> rest_;
    bool ended_ = false;
};

// The loop every decoder runs: take input as it is used up, fill a piece of output, stop
// at the end of the compressed stream (ignoring bytes after it), and call the data
// truncated when the input has ended and a step makes nothing more. Each decoder supplies
// only its step over a library (or our own code).
class StreamDecoder : public Decoder {
public:
    void start(ByteSource& input) final;
    std::span<const unsigned char> next() final;

protected:
    struct Step {
        std::size_t made = 0;  // bytes written at the start of `out`
        bool ended = false;    // the compressed stream is complete
    };

    // Readies the decoder for a new stream.
    virtual void begin() = 0;
    // Decodes what it can of `input` into `out`, consuming what it reads. Throws InstallError
    // for damaged data.
    virtual Step step(StreamInput& input, std::span<unsigned char> out) = 0;
    // Where the next piece is made: a buffer of the loop's own unless a decoder keeps its
    // output in a window of its own.
    virtual std::span<unsigned char> piece_room();

private:
    StreamInput input_;
    std::unique_ptr<unsigned char[]> output_;
    bool ended_ = false;
};

}  // namespace zipmerge
