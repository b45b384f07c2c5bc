#include "install/engine/decode/entry_decoders.h"

#include "install/engine/decode/bzip2_decoder.h"
#include "install/engine/decode/deflate64_decoder.h"
#include "install/engine/decode/deflate_decoder.h"
#include "install/engine/decode/lzma_decoder.h"
#include "install/engine/decode/zstd_decoder.h"
#include "install/engine/base/install_error.h"

#include <string>

namespace zipmerge {
namespace {

// Method numbers from the ZIP specification (APPNOTE 4.4.5).
enum Method : std::int32_t {
    stored = 0,
    deflate = 8,
    deflate64 = 9,
    bzip2 = 12,
    lzma = 14,
    zstandard = 93,
    xz = 95,
};

// What a refused method is called: "PPMd compression is not supported".
std::string unsupported_method(std::int32_t method)
{
    const char* name = nullptr;
    switch (method) {
    case 1: name = "Shrink"; break;
    case 2: case 3: case 4: case 5: name = "Reduce"; break;
    case 6: name = "Implode"; break;
    case 7: name = "Tokenizing"; break;
    case 10: name = "PKWARE DCL Implode"; break;
    case 16: name = "IBM z/OS CMPSC"; break;
    case 18: name = "IBM TERSE"; break;
    case 19: name = "IBM LZ77 z"; break;
    case 20: name = "Zstandard (the withdrawn method number 20)"; break;
    case 94: name = "MP3"; break;
    case 96: name = "JPEG"; break;
    case 97: name = "WavPack"; break;
    case 98: name = "PPMd"; break;
    case 99: return "AES encryption is not supported";  // its data without the AES header libzip reads
    default: return "Compression method " + std::to_string(method) + " is not supported";
    }
    return std::string(name) + " compression is not supported";
}

std::string encryption_name(std::uint16_t encryption)
{
    switch (encryption) {
    case ZIP_EM_TRAD_PKWARE: return "Traditional PKWARE encryption";
    case ZIP_EM_AES_128: case ZIP_EM_AES_192: case ZIP_EM_AES_256: return "AES encryption";
    default: return "Encryption";
    }
}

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
    // The run never has a password, so an encrypted entry's data is of no use whatever its method.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        throw InstallError(encryption_name(stat.encryption_method) + " is not supported");
    if (!(stat.valid & ZIP_STAT_COMP_METHOD))
        throw InstallError(zip_error_text(ZIP_ER_INCONS));

    Decoder* decoder;
    switch (stat.comp_method) {
    case stored:
        stored_bytes_.open(archive.file(), archive.locate_stored_bytes(index));
        return stored_bytes_;
    case bzip2:
        decoder = &made(bzip2_);
        break;
    case deflate:
        decoder = &made(deflate_);
        break;
    case deflate64:
        decoder = &made(deflate64_);
        break;
    case lzma:
        decoder = &made(lzma_, LzmaDecoder::Format::zip_lzma);
        lzma_->set_size(stat.size);
        break;
    case xz:
        decoder = &made(xz_, LzmaDecoder::Format::xz);
        break;
    case zstandard:
        decoder = &made(zstd_);
        break;
    default:
        throw InstallError(unsupported_method(stat.comp_method));
    }
    entry_bytes_.open(archive, index);
    decoder->start(entry_bytes_);
    return *decoder;
}

}  // namespace zipmerge
