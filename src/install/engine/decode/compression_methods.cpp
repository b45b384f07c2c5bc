/*
 * Maps a ZIP method number to its name and to the function that supplies its decoder. One constant
 * table holds the rows, and an index computed from it at build time turns a number into a row. The
 * support check and the refusal text both go through that lookup, so a new row reaches them
 * without further change. Decoders themselves live in slots owned by the caller.
 */
#include "install/engine/decode/compression_methods.h"

#include "install/engine/decode/bzip2_decoder.h"
#include "install/engine/decode/deflate64_decoder.h"
#include "install/engine/decode/deflate_decoder.h"
#include "install/engine/decode/lzma_decoder.h"
#include "install/engine/decode/zstd_decoder.h"

#include <algorithm>
#include <array>

namespace zipmerge {
namespace {

// Only an empty slot is filled; the type of a decoder already there is not checked. A slot must
// therefore stay with one method: XZ and ZIP's LZMA share a class, but differ in the format fixed
// at construction.
template <typename Made, auto... arguments>
Decoder* kept(std::unique_ptr<Decoder>& decoder, std::uint64_t)
{
    if (!decoder)
        decoder = std::make_unique<Made>(arguments...);
    return decoder.get();
}

Decoder* stored(std::unique_ptr<Decoder>&, std::uint64_t)
{
    return nullptr;
}

// LZMA data in ZIP may lack an end marker: it ends at the content's size.
Decoder* zip_lzma(std::unique_ptr<Decoder>& decoder, std::uint64_t content_size)
{
    kept<LzmaDecoder, LzmaDecoder::Format::zip_lzma>(decoder, content_size);
    // Set for each entry, since a reused decoder was last given another entry's size. The cast
    // relies on the slot holding an LzmaDecoder.
    static_cast<LzmaDecoder&>(*decoder).set_size(content_size);
    return decoder.get();
}

constexpr KnownMethod methods[] = {
    {method_stored, "Stored", stored},
    {1, "Shrink", nullptr},
    {2, "Reduce", nullptr},
    {3, "Reduce", nullptr},
    {4, "Reduce", nullptr},
    {5, "Reduce", nullptr},
    {6, "Implode", nullptr},
    {7, "Tokenizing", nullptr},
    {method_deflate, "Deflate", kept<DeflateDecoder>},
    {method_deflate64, "Deflate64", kept<Deflate64Decoder>},
    {10, "PKWARE DCL Implode", nullptr},
    {method_bzip2, "BZip2", kept<BZip2Decoder>},
    {method_lzma, "LZMA", zip_lzma},
    {16, "IBM z/OS CMPSC", nullptr},
    {18, "IBM TERSE", nullptr},
    {19, "IBM LZ77 z", nullptr},
    {20, "Zstandard (the withdrawn method number 20)", nullptr},
    {method_zstandard, "Zstandard", kept<ZstdDecoder>},
    {94, "MP3", nullptr},
    {method_xz, "XZ", kept<LzmaDecoder, LzmaDecoder::Format::xz>},
    {96, "JPEG", nullptr},
    {97, "WavPack", nullptr},
    {98, "PPMd", nullptr},
};

// Each number's row in `methods`, or -1: the lookup of every entry's method is one load.
constexpr auto row_of_number = [] {
    // Sized by the highest number in the table: 98 gives 99 elements, and gaps such as 11 keep -1.
    std::array<std::int8_t, std::ranges::max(methods, {}, &KnownMethod::number).number + 1> rows{};
    rows.fill(-1);
    for (std::size_t row = 0; row < std::size(methods); ++row) {
        std::int8_t& entry = rows[static_cast<std::size_t>(methods[row].number)];
        if (entry >= 0)
            throw "a method number stands twice in the table";  // stops the build
        entry = static_cast<std::int8_t>(row);
    }
    return rows;
}();

}  // namespace

std::span<const KnownMethod> known_methods()
{
    return methods;
}

const KnownMethod* find_method(std::int32_t number)
{
    if (number < 0 || static_cast<std::size_t>(number) >= row_of_number.size())
        return nullptr;
    const std::int8_t row = row_of_number[static_cast<std::size_t>(number)];
    return row < 0 ? nullptr : &methods[row];
}

bool is_supported_method(std::int32_t method)
{
    const KnownMethod* known = find_method(method);
    // Tests the factory, not what it returns: stored entries count as supported although theirs
    // yields null.
    return known && known->decoder;
}

std::string unsupported_method_text(std::int32_t method)
{
    const KnownMethod* known = find_method(method);
    if (!known)
        return "Compression method " + std::to_string(method) + " is not supported";
    return std::string(known->name) + " compression is not supported";
}

}  // namespace zipmerge
