#include "install/engine/decode/lzma_decoder.h"

#include "install/engine/decode/decode_error.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zipmerge {
namespace {

constexpr std::size_t zip_lzma_header_size = 4;
constexpr std::size_t lzma_properties_size = 5;

[[noreturn]] void throw_lzma_failure(lzma_ret result, const char* format)
{
    switch (result) {
    case LZMA_MEM_ERROR:
        throw_out_of_memory();
    case LZMA_MEMLIMIT_ERROR:
        throw_needs_too_much_memory(decoder_memory_limit);
    case LZMA_OPTIONS_ERROR:
        throw_unsupported_options(format);
    case LZMA_BUF_ERROR:  // no progress possible: the input ended early
        throw_truncated_data();
    default:
        throw_damaged_data();
    }
}

}  // namespace

struct LzmaDecoder::Stream {
    lzma_stream stream = LZMA_STREAM_INIT;
    ~Stream() { lzma_end(&stream); }
};

LzmaDecoder::LzmaDecoder(Format format) : format_(format), stream_(std::make_unique<Stream>()) {}

LzmaDecoder::~LzmaDecoder() = default;

void LzmaDecoder::begin()
{
    left_ = size_;
    header_read_ = 0;
    started_ = false;
}

// True once the header and the properties are in; consumes what it takes of them.
bool LzmaDecoder::read_zip_header(StreamInput& input)
{
    while (header_read_ < header_.size() && !input.rest().empty()) {
        const std::size_t count = std::min(header_.size() - header_read_, input.rest().size());
        std::memcpy(header_.data() + header_read_, input.rest().data(), count);
        input.consume(count);
        header_read_ += count;
        // LZMA1 properties are always 5 bytes; any other size is not LZMA data.
        if (header_read_ >= zip_lzma_header_size && (header_[2] | (header_[3] << 8)) != lzma_properties_size)
            throw_damaged_data();
    }
    return header_read_ == header_.size();
}

void LzmaDecoder::start_zip_lzma()
{
    // The first property byte is (pb * 5 + lp) * 9 + lc, each within its LZMA range; past
    // that it is damage, while liblzma's own limits (lc + lp <= 4) are options it lacks.
    if (header_[zip_lzma_header_size] >= 9 * 5 * 5)
        throw_damaged_data();
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_ret decoded = lzma_properties_decode(&filters[0], nullptr, header_.data() + zip_lzma_header_size,
                                                    lzma_properties_size);
    if (decoded != LZMA_OK)
        throw_lzma_failure(decoded, format_name());
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // No match reaches further back than the data so far, so a dictionary larger than the
    // whole content is never used; a small entry claiming a huge one needs no huge memory.
    // liblzma takes no dictionary under its minimum.
    options->dict_size = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(std::min<std::uint64_t>(size_, options->dict_size), LZMA_DICT_SIZE_MIN));
    options->ext_size_low = static_cast<std::uint32_t>(size_);
    options->ext_size_high = static_cast<std::uint32_t>(size_ >> 32);
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;  // an end marker may follow the last byte
    const bool fits = lzma_raw_decoder_memusage(filters) <= decoder_memory_limit;
    const lzma_ret started = fits ? lzma_raw_decoder(&stream_->stream, filters) : LZMA_MEMLIMIT_ERROR;
    std::free(options);
    if (started != LZMA_OK)
        throw_lzma_failure(started, format_name());
}

void LzmaDecoder::start_xz()
{
    const lzma_ret started = lzma_stream_decoder(&stream_->stream, decoder_memory_limit, 0);
    if (started != LZMA_OK)
        throw_lzma_failure(started, format_name());
}

StreamDecoder::Step LzmaDecoder::step(StreamInput& input, std::span<unsigned char> out)
{
    // LZMA in ZIP ends at the stated size; what may follow is an end marker, which adds no
    // content. liblzma 5.4.1 fails on a marker split across input pieces, so it is not read.
    if (format_ == Format::zip_lzma) {
        if (left_ == 0)
            return {0, true};
        out = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_)));
    }
    if (!started_) {
        if (format_ == Format::xz)
            start_xz();
        else if (read_zip_header(input))
            start_zip_lzma();
        else
            return {};
        started_ = true;
    }
    lzma_stream& stream = stream_->stream;
    stream.next_in = input.rest().data();
    stream.avail_in = input.rest().size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    const lzma_ret result = lzma_code(&stream, input.exhausted() ? LZMA_FINISH : LZMA_RUN);
    input.consume(input.rest().size() - stream.avail_in);
    if (result != LZMA_OK && result != LZMA_STREAM_END)
        throw_lzma_failure(result, format_name());
    const std::size_t made = out.size() - stream.avail_out;
    left_ -= std::min<std::uint64_t>(left_, made);
    return {made, result == LZMA_STREAM_END};
}

}  // namespace zipmerge
