#pragma once

#include "install/engine/decode/decoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zipmerge {

// The decoder each compression method needs (known_methods(): Deflate over ISA-L, Deflate64
// our own, BZip2 over libbz2, LZMA and XZ over liblzma, Zstandard over libzstd). Keeps one
// decoder of each kind, with its buffers, for a whole run.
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
    std::vector<std::unique_ptr<Decoder>> kept_;  // by known_methods() row
};

}  // namespace zipmerge
