#pragma once

#include "install/engine/decode/stream_decoder.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zipmerge {

// LZMA (ZIP method 14) and XZ (method 95), streamed through liblzma.
// LZMA in ZIP is a 4-byte header (version, properties size), the LZMA properties, then a
// raw LZMA1 stream that may or may not end with an end marker; it ends at the entry's size,
// and the marker, if any, is not read.
// XZ is a whole .xz stream with its own integrity check.
class LzmaDecoder final : public StreamDecoder {
public:
    enum class Format { zip_lzma, xz };

    explicit LzmaDecoder(Format format);
    ~LzmaDecoder() override;

    // `size`: the entry's stated uncompressed size, where LZMA data stops.
    void set_size(std::uint64_t size) { size_ = size; }

private:
    struct Stream;

    void begin() override;
    Step step(StreamInput& input, std::span<unsigned char> out) override;
    bool read_zip_header(StreamInput& input);
    void start_zip_lzma();
    void start_xz();
    const char* format_name() const { return format_ == Format::xz ? "XZ" : "LZMA"; }

    const Format format_;
    std::uint64_t size_ = 0;
    std::uint64_t left_ = 0;  // of the stated size, for LZMA
    std::unique_ptr<Stream> stream_;  // one liblzma stream for every entry, keeping its memory
    // The ZIP header and the LZMA properties, which may straddle input pieces.
    std::array<unsigned char, 9> header_{};
    std::size_t header_read_ = 0;
    bool started_ = false;
};

}  // namespace zipmerge
