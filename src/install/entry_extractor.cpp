#include "install/entry_extractor.h"

#include "install/install_error.h"
#include "install/staged_file.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>

namespace zipmerge {
namespace {

constexpr zip_uint64_t needed_stat_fields = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC
                                            | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;

bool fits_in_memory(const zip_stat_t& stat)
{
    if ((stat.valid & needed_stat_fields) != needed_stat_fields || stat.encryption_method != ZIP_EM_NONE)
        return false;
    // libzip checks a stored entry's CRC itself as it reads, so a large one gains nothing
    // from being read whole; streamed, each piece is still in the cache when it is written.
    if (stat.comp_method == ZIP_CM_STORE)
        return stat.size <= EntryExtractor::stream_chunk_size && stat.comp_size <= EntryExtractor::stream_chunk_size;
    return stat.comp_method == ZIP_CM_DEFLATE && stat.size <= EntryExtractor::in_memory_limit
        && stat.comp_size <= EntryExtractor::in_memory_limit;
}

[[noreturn]] void fail(int zip_error_code)
{
    throw InstallError(zip_error_text(zip_error_code));
}

}  // namespace

void EntryExtractor::FreeDecompressor::operator()(libdeflate_decompressor* decompressor) const
{
    libdeflate_free_decompressor(decompressor);
}

unsigned char* EntryExtractor::Buffer::reserve(std::size_t size)
{
    if (size > capacity) {
        bytes = std::make_unique_for_overwrite<unsigned char[]>(size);
        capacity = size;
    }
    return bytes.get();
}

EntryExtractor::EntryExtractor() : decompressor_(libdeflate_alloc_decompressor())
{
    if (!decompressor_)
        throw std::bad_alloc();
}

EntryExtractor::~EntryExtractor() = default;

void EntryExtractor::extract(const ZipArchive& archive, std::uint64_t index, const OutputFile& target)
{
    const zip_stat_t stat = archive.entry_stat(index);
    if (fits_in_memory(stat))
        extract_in_memory(archive, index, stat, target);
    else
        extract_streaming(archive, index, stat, target);
}

// The raw bytes bypass libzip's checks, so the length and the CRC are checked here.
void EntryExtractor::extract_in_memory(const ZipArchive& archive, std::uint64_t index,
                                       const zip_stat_t& stat, const OutputFile& target)
{
    const auto raw_size = static_cast<std::size_t>(stat.comp_size);
    const auto size = static_cast<std::size_t>(stat.size);
    unsigned char* raw = raw_.reserve(raw_size);
    {
        ZipEntryReader reader(archive, index, ZIP_FL_COMPRESSED);
        reader.read_exactly(raw, raw_size);
        reader.close();
    }

    const unsigned char* content = raw;
    if (stat.comp_method == ZIP_CM_STORE) {
        if (raw_size != size)
            fail(ZIP_ER_INCONS);
    } else {
        unsigned char* inflated = content_.reserve(size);
        std::size_t inflated_size = 0;
        switch (libdeflate_deflate_decompress(decompressor_.get(), raw, raw_size, inflated, size,
                                              &inflated_size)) {
        case LIBDEFLATE_SUCCESS:
            break;
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            fail(ZIP_ER_INCONS);
        default:
            fail(ZIP_ER_COMPRESSED_DATA);
        }
        if (inflated_size != size)
            fail(ZIP_ER_INCONS);
        content = inflated;
    }

    if (size <= stream_chunk_size) {
        if (libdeflate_crc32(0, content, size) != stat.crc)
            fail(ZIP_ER_CRC);
        write_whole_file(target, content, size);
        return;
    }
    // A large file is checked and written piece by piece, each piece written while the
    // checksum has just brought it into the cache; it only gets its name once it matches.
    StagedFile file(target);
    std::uint32_t crc = 0;
    for (std::size_t offset = 0; offset < size; offset += stream_chunk_size) {
        const std::size_t length = std::min(stream_chunk_size, size - offset);
        crc = libdeflate_crc32(crc, content + offset, length);
        file.write(content + offset, length);
    }
    if (crc != stat.crc)
        fail(ZIP_ER_CRC);
    file.commit();
}

// libzip inflates and checks the CRC when the read reaches the end; the length is checked here.
void EntryExtractor::extract_streaming(const ZipArchive& archive, std::uint64_t index,
                                       const zip_stat_t& stat, const OutputFile& target)
{
    const bool size_known = (stat.valid & ZIP_STAT_SIZE) != 0;
    unsigned char* chunk = content_.reserve(stream_chunk_size);
    ZipEntryReader reader(archive, index, 0);
    StagedFile file(target);
    std::uint64_t total = 0;
    while (const std::size_t count = reader.read(chunk, stream_chunk_size)) {
        total += count;
        // Stop data that expands beyond its stated size before it fills the disk.
        if (size_known && total > stat.size)
            fail(ZIP_ER_INCONS);
        file.write(chunk, count);
    }
    if (size_known && total != stat.size)
        fail(ZIP_ER_INCONS);
    reader.close();
    file.commit();
}

}  // namespace zipmerge
