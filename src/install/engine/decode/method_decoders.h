#pragma once

#include "install/engine/decode/byte_source.h"

#include <cstdint>
#include <memory>

namespace zipmerge {

class BZip2Decoder;
class DeflateDecoder;
class Deflate64Decoder;
class LzmaDecoder;
class ZstdDecoder;

// The decoder each compression method needs: Deflate (ISA-L), Deflate64 (ours), BZip2
// (libbz2), LZMA and XZ (liblzma) and Zstandard (libzstd). Keeps one decoder of each kind,
// with its buffers, for a whole run.
class MethodDecoders {
public:
    MethodDecoders();
    ~MethodDecoders();
    MethodDecoders(const MethodDecoders&) = delete;
    MethodDecoders& operator=(const MethodDecoders&) = delete;

    // The decoder for `method` (compression_methods.h), ready to start() on a stream whose
    // content is `content_size` bytes long; null for a stored entry, whose bytes are its
    // content. Throws InstallError naming a method that has no decoder.
    Decoder* for_method(std::int32_t method, std::uint64_t content_size);

private:
    std::unique_ptr<DeflateDecoder> deflate_;
    std::unique_ptr<Deflate64Decoder> deflate64_;
    std::unique_ptr<BZip2Decoder> bzip2_;
    std::unique_ptr<LzmaDecoder> lzma_;
    std::unique_ptr<LzmaDecoder> xz_;
    std::unique_ptr<ZstdDecoder> zstd_;
};

}  // namespace zipmerge
