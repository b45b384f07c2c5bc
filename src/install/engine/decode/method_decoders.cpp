#include "install/engine/decode/method_decoders.h"

#include "install/engine/base/install_error.h"
#include "install/engine/decode/compression_methods.h"

namespace zipmerge {

MethodDecoders::MethodDecoders() : kept_(known_methods().size()) {}
MethodDecoders::~MethodDecoders() = default;

Decoder* MethodDecoders::for_method(std::int32_t method, std::uint64_t content_size)
{
    const KnownMethod* known = find_method(method);
    if (!known || !known->decoder)
        throw InstallError(unsupported_method_text(method));
    return known->decoder(kept_[static_cast<std::size_t>(known - known_methods().data())], content_size);
}

}  // namespace zipmerge
