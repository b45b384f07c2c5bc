/*
 * Gives libzip a seekable, read-only source over part of an open file, answering its commands
 * through one callback. open_archive_file_source() allocates the state and hands it to libzip,
 * whose commands then move the offset, read at it and finally free the state. Small reads are
 * served from a block read ahead, large ones may go straight to the caller's buffer, and both are
 * reported to the recorder. Offsets here count from the window's start; only
 * SourceState::read_some() turns them into file offsets.
 */
#include "install/engine/archive/archive_file_source.h"

#include "install/engine/archive/archive_file.h"
#include "install/engine/archive/read_interrupt.h"
#include "install/engine/archive/read_recorder.h"
#include "install/engine/archive/zip_error_text.h"
#include "install/engine/base/install_error.h"
#include "install/engine/base/piece_size.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace zipmerge {
namespace {

// libzip reads an entry's local header and data in several small pieces; a block read
// ahead serves a run of small entries with one system call. A read of a whole piece (the
// compressed bytes of a large entry) goes straight to the reader's buffer instead, saving a copy.
constexpr std::size_t read_ahead_size = largest_piece_size;

// What the callback keeps between commands. It lives on the heap and belongs to the libzip source
// once that is created, until ZIP_SOURCE_FREE deletes it. A start past the file's end gives a
// window of size 0, where a plain subtraction would wrap round to a huge one.
struct SourceState {
    SourceState(const ArchiveFile& file, zip_uint64_t start, ReadRecorder& recorder, ReadInterrupt& interrupt)
        : archive_file(file), recorder(recorder), interrupt(interrupt), window_start(start),
          size(file.size() > start ? file.size() - start : 0)
    {
    }

    // Reads at `offset` in the window: at window_start + offset in the file.
    ssize_t read_some(zip_uint64_t offset, void* data, std::size_t length) const
    {
        return archive_file.read_some(window_start + offset, data, length);
    }

    const ArchiveFile& archive_file;
    ReadRecorder& recorder;
    ReadInterrupt& interrupt;
    const zip_uint64_t window_start;  // the window's first byte in the file
    const zip_uint64_t size;   // the window's
    zip_uint64_t offset = 0;
    // Not set up by the constructor: open_archive_file_source() initialises it before libzip can
    // see the state.
    zip_error_t error;
    std::unique_ptr<unsigned char[]> block = std::make_unique_for_overwrite<unsigned char[]>(read_ahead_size);
    // The block holds window bytes from block_offset up to block_offset + block_length; the buffer
    // beyond that is uninitialised and must not be read.
    zip_uint64_t block_offset = 0;
    std::size_t block_length = 0;
};

zip_int64_t read_from(SourceState& file, void* data, zip_uint64_t length)
{
    // Asked before the block is looked at, so an interrupt also stops reads that need no system
    // call.
    if (file.interrupt.read_must_fail(length)) {
        zip_error_set(&file.error, ZIP_ER_CANCELLED, 0);
        return -1;
    }
    const bool in_block = file.offset >= file.block_offset
                       && file.offset + length <= file.block_offset + file.block_length;
    if (!in_block && length < piece_size()) {
        // Reading backwards (libzip checks local headers in the directory's order, which need
        // not be the file's), the block ends where the read does, so the next read falls in it.
        const bool backwards = file.block_length > 0 && file.offset + length <= file.block_offset
                            && file.block_offset - file.offset < read_ahead_size;
        // For example, with a read-ahead of 100 bytes and a block at 1000, a read of 30 bytes at
        // 950 loads from 880, so the new block ends at 980 with the read. Where fewer than 100
        // bytes lie before the read's end, the block starts at 0 instead of wrapping below it.
        const zip_uint64_t start = !backwards ? file.offset
                                 : file.offset + length > read_ahead_size ? file.offset + length - read_ahead_size
                                                                          : 0;
        const ssize_t count = file.read_some(start, file.block.get(), read_ahead_size);
        if (count < 0) {
            zip_error_set(&file.error, ZIP_ER_READ, errno);
            return -1;
        }
        file.block_offset = start;
        file.block_length = static_cast<std::size_t>(count);
    }
    zip_int64_t count;
    // A large read that begins in the block but runs past it gets only the part held there: 200
    // bytes wanted with 50 left return 50, and the reader asks again from the new offset. At the
    // end of the file the block comes back empty, and the direct read below returns 0.
    if (file.offset >= file.block_offset && file.offset < file.block_offset + file.block_length) {
        count = static_cast<zip_int64_t>(
            std::min<zip_uint64_t>(length, file.block_offset + file.block_length - file.offset));
        std::memcpy(data, file.block.get() + (file.offset - file.block_offset), static_cast<std::size_t>(count));
    } else {
        count = file.read_some(file.offset, data, static_cast<std::size_t>(length));
        if (count < 0) {
            zip_error_set(&file.error, ZIP_ER_READ, errno);
            return -1;
        }
    }
    // Records what libzip was given, not what was read ahead, and at the offset before it moves
    // on.
    file.recorder.record(file.offset, static_cast<const unsigned char*>(data), static_cast<std::size_t>(count));
    file.offset += static_cast<zip_uint64_t>(count);
    return count;
}

zip_int64_t archive_file_callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* file = static_cast<SourceState*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // The block is kept, since its bytes still match its offsets after a reopen.
        file->offset = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return read_from(*file, data, length);
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &file->error);
        if (!stat)
            return -1;
        zip_stat_init(stat);
        // The size worked out when the source was made; seeks from the end count from it too.
        stat->size = file->size;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(*stat);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&file->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&file->error);
        delete file;
        return 0;
    case ZIP_SOURCE_SEEK: {
        // libzip works out the target from the seek's origin and refuses one outside 0 to size,
        // setting the error.
        const zip_int64_t offset = zip_source_seek_compute_offset(file->offset, file->size, data, length, &file->error);
        if (offset < 0)
            return -1;
        file->offset = static_cast<zip_uint64_t>(offset);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(file->offset);
    case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;  // an empty file is no archive
    case ZIP_SOURCE_SUPPORTS:
        // No write commands are listed, so libzip can't change the archive through this source.
        return ZIP_SOURCE_SUPPORTS_SEEKABLE | zip_source_make_command_bitmap(ZIP_SOURCE_ACCEPT_EMPTY, -1);
    default:
        zip_error_set(&file->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

}  // namespace

zip_source_t* open_archive_file_source(const ArchiveFile& archive_file, std::uint64_t start, ReadRecorder& recorder,
                                       ReadInterrupt& interrupt)
{
    auto* file = new SourceState(archive_file, start, recorder, interrupt);
    zip_error_init(&file->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(archive_file_callback, file, &error);
    if (!source) {
        // Without a source libzip never sends ZIP_SOURCE_FREE, so the state is released here. The
        // error's text is taken before zip_error_fini() clears it.
        zip_error_fini(&file->error);
        delete file;
        const std::string text = zip_error_text(zip_error_code_zip(&error), zip_error_code_system(&error));
        zip_error_fini(&error);
        throw InstallError(text);
    }
    zip_error_fini(&error);
    return source;
}

}  // namespace zipmerge
