#pragma once

#include "install/engine/decode/byte_source.h"

#include <cstdint>
#include <memory>

namespace zipmerge {

// LZMA (ZIP method 14) and XZ (method 95), streamed through liblzma.
// LZMA in ZIP is a 4-byte header (version, properties size), the LZMA properties, then a
// raw LZMA1 stream that may or may not end with an end marker; it ends at the entry's size.
// XZ is a whole .xz stream with its own integrity check.
class LzmaDecoder final : public Decoder {
public:
    enum class Format { zip_lzma, xz };

    explicit LzmaDecoder(Format format);
    ~LzmaDecoder() override;

    // `size`: the entry's stated uncompressed size, where LZMA data stops.
    void set_size(std::uint64_t size) { size_ = size; }
    void start(ByteSource& input) override;
    std::span<const unsigned char> next() override;

private:
    struct Stream;

    void start_zip_lzma();

    ByteSource* input_ = nullptr;
    const Format format_;
    std::uint64_t size_ = 0;
    std::unique_ptr<Stream> stream_;
    std::unique_ptr<unsigned char[]> output_;
    std::span<const unsigned char> in_;
    bool started_ = false;
    bool input_ended_ = false;
    bool ended_ = false;
};

}  // namespace zipmerge
