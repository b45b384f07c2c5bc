#include "install/engine/decode/bzip2_decoder.h"

#include "install/engine/decode/decode_error.h"

#include <bzlib.h>

#include <climits>

namespace zipmerge {

// libbz2 has no reset: each stream is a new decompressor, ended when the next begins.
// libbz2 keeps a pointer to the bz_stream, so it never moves.
struct BZip2Decoder::Stream {
    bz_stream stream{};

    Stream()
    {
        const int started = BZ2_bzDecompressInit(&stream, 0, 0);
        if (started == BZ_MEM_ERROR)
            throw_out_of_memory();
        if (started != BZ_OK)
            throw_damaged_data();  // only bad arguments, which these are not
    }
    ~Stream() { BZ2_bzDecompressEnd(&stream); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
};

BZip2Decoder::BZip2Decoder() = default;

BZip2Decoder::~BZip2Decoder() = default;

void BZip2Decoder::begin()
{
    stream_.reset();
    stream_ = std::make_unique<Stream>();
}

StreamDecoder::Step BZip2Decoder::step(StreamInput& input, std::span<unsigned char> out)
{
    static_assert(largest_piece_size <= UINT_MAX, "libbz2 counts in unsigned int");
    bz_stream& stream = stream_->stream;
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(input.rest().data()));
    stream.avail_in = static_cast<unsigned>(input.rest().size());
    stream.next_out = reinterpret_cast<char*>(out.data());
    stream.avail_out = static_cast<unsigned>(out.size());
    const int result = BZ2_bzDecompress(&stream);
    input.consume(input.rest().size() - stream.avail_in);
    switch (result) {
    case BZ_OK:
    case BZ_STREAM_END:
        return {out.size() - stream.avail_out, result == BZ_STREAM_END};
    case BZ_MEM_ERROR:
        throw_out_of_memory();
    default:  // BZ_DATA_ERROR, BZ_DATA_ERROR_MAGIC: damage, a block's CRC included
        throw_damaged_data();
    }
}

}  // namespace zipmerge
