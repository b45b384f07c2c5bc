/*
 * Compresses a whole byte array in memory with the library of the chosen method. The functions
 * share no state and follow one pattern: allocate an output buffer with room to spare, let the
 * library report how many bytes it wrote, then cut the array to that length. Only the LZMA form
 * needs more, since ZIP puts its own small header before the raw stream.
 */
#include "compressed_streams.h"

#include <bzlib.h>
#include <libdeflate.h>
#include <lzma.h>
#include <zstd.h>

QByteArray deflated(const QByteArray& content)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    QByteArray raw(static_cast<qsizetype>(libdeflate_deflate_compress_bound(compressor, content.size())),
                   Qt::Uninitialized);
    raw.resize(static_cast<qsizetype>(
        libdeflate_deflate_compress(compressor, content.constData(), content.size(), raw.data(), raw.size())));
    libdeflate_free_compressor(compressor);
    return raw;
}

QByteArray bzip2_of(const QByteArray& content)
{
    // The bound bzlib documents: the input plus 1% plus 600 bytes. The call below takes the
    // capacity in size and leaves the written length there.
    QByteArray raw(content.size() + content.size() / 100 + 600, Qt::Uninitialized);
    unsigned size = static_cast<unsigned>(raw.size());
    BZ2_bzBuffToBuffCompress(raw.data(), &size, const_cast<char*>(content.constData()),
                             static_cast<unsigned>(content.size()), 9, 0, 0);
    raw.resize(static_cast<qsizetype>(size));
    return raw;
}

QByteArray zstd_of(const QByteArray& content)
{
    QByteArray raw(static_cast<qsizetype>(ZSTD_compressBound(content.size())), Qt::Uninitialized);
    raw.resize(static_cast<qsizetype>(ZSTD_compress(raw.data(), raw.size(), content.constData(), content.size(), 3)));
    return raw;
}

QByteArray xz_of(const QByteArray& content)
{
    QByteArray xz(static_cast<qsizetype>(lzma_stream_buffer_bound(content.size())), Qt::Uninitialized);
    std::size_t size = 0;
    lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(content.constData()),
                            content.size(), reinterpret_cast<uint8_t*>(xz.data()), &size, xz.size());
    xz.resize(static_cast<qsizetype>(size));
    return xz;
}

QByteArray zip_lzma_of(const QByteArray& content, std::uint32_t dictionary_size)
{
    // Preset 1 sets the dictionary the encoder really uses; dictionary_size changes only what the
    // header claims.
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 1);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    QByteArray raw(content.size() + content.size() / 2 + 1024, Qt::Uninitialized);
    std::size_t size = 0;
    lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(content.constData()), content.size(),
                           reinterpret_cast<uint8_t*>(raw.data()), &size, raw.size());
    raw.resize(static_cast<qsizetype>(size));
    std::uint8_t properties[5];
    lzma_properties_encode(&filters[0], properties);
    // Byte 0 packs the literal and position settings; bytes 1 to 4 hold the dictionary size,
    // lowest byte first, so 1 << 20 becomes 00 00 10 00.
    for (int i = 0; i < 4; ++i)
        properties[1 + i] = static_cast<std::uint8_t>(dictionary_size >> (8 * i));
    return QByteArray("\x09\x14\x05\x00", 4) + QByteArray(reinterpret_cast<const char*>(properties), 5) + raw;
}
