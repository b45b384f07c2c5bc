#include "install/engine/decode/lzma_decoder.h"

#include "install/engine/decode/decode_error.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

namespace zipmerge {
namespace {

constexpr std::size_t zip_lzma_header_size = 4;

}  // namespace

struct LzmaDecoder::Stream {
    lzma_stream stream = LZMA_STREAM_INIT;
    ~Stream() { lzma_end(&stream); }
};

LzmaDecoder::LzmaDecoder(Format format)
    : format_(format), output_(std::make_unique_for_overwrite<unsigned char[]>(piece_size))
{
}

LzmaDecoder::~LzmaDecoder() = default;

void LzmaDecoder::start(ByteSource& input)
{
    input_ = &input;
    stream_ = std::make_unique<Stream>();
    in_ = {};
    started_ = false;
    input_ended_ = false;
    ended_ = false;
}

// Reads the ZIP header and the properties, which may straddle input pieces.
void LzmaDecoder::start_zip_lzma()
{
    std::basic_string<unsigned char> header;
    std::size_t wanted = zip_lzma_header_size;
    while (header.size() < wanted) {
        if (in_.empty()) {
            in_ = input_->next();
            if (in_.empty())
                throw_truncated_data();
        }
        const std::size_t count = std::min(wanted - header.size(), in_.size());
        header.append(in_.data(), count);
        in_ = in_.subspan(count);
        if (header.size() == zip_lzma_header_size)
            wanted += header[2] | (header[3] << 8);  // the properties' size
    }

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, header.data() + zip_lzma_header_size,
                               header.size() - zip_lzma_header_size)
        != LZMA_OK)
        throw_damaged_data();
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // No match reaches further back than the data so far, so a dictionary larger than the
    // whole content is never used; a small entry claiming a huge one needs no huge memory.
    options->dict_size = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(size_, LZMA_DICT_SIZE_MIN, options->dict_size));
    options->ext_size_low = static_cast<std::uint32_t>(size_);
    options->ext_size_high = static_cast<std::uint32_t>(size_ >> 32);
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;  // an end marker may follow the last byte
    const bool fits = lzma_raw_decoder_memusage(filters) <= decoder_memory_limit;
    const lzma_ret started = fits ? lzma_raw_decoder(&stream_->stream, filters) : LZMA_MEMLIMIT_ERROR;
    std::free(options);
    if (started == LZMA_MEMLIMIT_ERROR)
        throw_needs_too_much_memory(decoder_memory_limit);
    if (started != LZMA_OK)
        throw_damaged_data();
}

std::span<const unsigned char> LzmaDecoder::next()
{
    if (ended_)
        return {};
    if (!started_) {
        if (format_ == Format::zip_lzma)
            start_zip_lzma();
        else if (lzma_stream_decoder(&stream_->stream, decoder_memory_limit, 0) != LZMA_OK)
            throw std::bad_alloc();
        started_ = true;
    }
    lzma_stream& stream = stream_->stream;
    stream.next_out = output_.get();
    stream.avail_out = piece_size;
    while (stream.avail_out > 0) {
        if (in_.empty() && !input_ended_) {
            in_ = input_->next();
            input_ended_ = in_.empty();
        }
        stream.next_in = in_.data();
        stream.avail_in = in_.size();
        const lzma_ret result = lzma_code(&stream, input_ended_ ? LZMA_FINISH : LZMA_RUN);
        in_ = in_.subspan(in_.size() - stream.avail_in);
        if (result == LZMA_STREAM_END) {
            ended_ = true;
            break;
        }
        switch (result) {
        case LZMA_OK:
            continue;
        case LZMA_MEMLIMIT_ERROR:
            throw_needs_too_much_memory(decoder_memory_limit);
        case LZMA_MEM_ERROR:
            throw std::bad_alloc();
        case LZMA_BUF_ERROR:  // no progress possible: the input ended early
            throw_truncated_data();
        default:
            throw_damaged_data();
        }
    }
    return {output_.get(), piece_size - stream.avail_out};
}

}  // namespace zipmerge
