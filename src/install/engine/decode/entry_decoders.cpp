#include "install/engine/decode/entry_decoders.h"

#include "install/engine/decode/bzip2_decoder.h"
#include "install/engine/decode/compression_methods.h"
#include "install/engine/decode/deflate64_decoder.h"
#include "install/engine/decode/deflate_decoder.h"
#include "install/engine/decode/lzma_decoder.h"
#include "install/engine/decode/zstd_decoder.h"
#include "install/engine/base/install_error.h"

#include <string>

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

EntryDecoders::EntryDecoders() = default;
EntryDecoders::~EntryDecoders() = default;

ByteSource& EntryDecoders::open(ZipArchive& archive, std::uint64_t index, const zip_stat_t& stat)
{
    // The entry plan refuses these before the run writes anything; here they only guard.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        throw InstallError(password_protected_text);
    if (!(stat.valid & ZIP_STAT_COMP_METHOD))
        throw InstallError(zip_error_text(ZIP_ER_INCONS));

    Decoder* decoder;
    switch (stat.comp_method) {
    case method_stored:
        stored_bytes_.open(archive.file(), archive.locate_stored_bytes(index));
        return stored_bytes_;
    case method_bzip2:
        decoder = &made(bzip2_);
        break;
    case method_deflate:
        decoder = &made(deflate_);
        break;
    case method_deflate64:
        decoder = &made(deflate64_);
        break;
    case method_lzma:
        decoder = &made(lzma_, LzmaDecoder::Format::zip_lzma);
        lzma_->set_size(stat.size);
        break;
    case method_xz:
        decoder = &made(xz_, LzmaDecoder::Format::xz);
        break;
    case method_zstandard:
        decoder = &made(zstd_);
        break;
    default:
        throw InstallError(unsupported_method_text(stat.comp_method));
    }
    entry_bytes_.open(archive, index);
    decoder->start(entry_bytes_);
    return *decoder;
}

}  // namespace zipmerge
