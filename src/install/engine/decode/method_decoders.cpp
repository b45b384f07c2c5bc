#include "install/engine/decode/method_decoders.h"

#include "install/engine/decode/bzip2_decoder.h"
#include "install/engine/decode/compression_methods.h"
#include "install/engine/decode/deflate64_decoder.h"
#include "install/engine/decode/deflate_decoder.h"
#include "install/engine/decode/lzma_decoder.h"
#include "install/engine/decode/zstd_decoder.h"
#include "install/engine/base/install_error.h"

namespace zipmerge {
namespace {

template <typename Made, typename... Arguments>
Made& made(std::unique_ptr<Made>& decoder, Arguments... arguments)
{
    if (!decoder)
        decoder = std::make_unique<Made>(arguments...);
    return *decoder;
}

}  // namespace

MethodDecoders::MethodDecoders() = default;
MethodDecoders::~MethodDecoders() = default;

Decoder* MethodDecoders::for_method(std::int32_t method, std::uint64_t content_size)
{
    switch (method) {
    case method_stored:
        return nullptr;
    case method_bzip2:
        return &made(bzip2_);
    case method_deflate:
        return &made(deflate_);
    case method_deflate64:
        return &made(deflate64_);
    case method_lzma:
        made(lzma_, LzmaDecoder::Format::zip_lzma).set_size(content_size);
        return lzma_.get();
    case method_xz:
        return &made(xz_, LzmaDecoder::Format::xz);
    case method_zstandard:
        return &made(zstd_);
    default:
        throw InstallError(unsupported_method_text(method));
    }
}

}  // namespace zipmerge
