#pragma once

#include "install/engine/archive/zip_archive.h"
#include "install/engine/base/byte_source.h"
#include "install/engine/base/checkpoint.h"

#include <cstdint>
#include <memory>

namespace zipmerge {

class ArchiveFile;

// An entry's stored (compressed) bytes as libzip reads them, for a decoder; the entry is
// closed on every way out. One source serves many entries in turn, keeping its buffer.
class ZipEntrySource final : public ByteSource {
public:
    ZipEntrySource();

    // Opens the entry's stored bytes, watched as ZipArchive::open_entry() watches every open.
    // `checkpoint` answers between pieces read: data that decodes to little (or nothing, as
    // empty Deflate blocks) can take long to read while no content comes out.
    void open(ZipArchive& archive, std::uint64_t index, Checkpoint& checkpoint);
    std::span<const unsigned char> next() override;

private:
    ZipFilePointer file_;
    std::unique_ptr<unsigned char[]> buffer_;
    Checkpoint* checkpoint_ = nullptr;
    std::uint64_t pieces_read_ = 0;
};

// A stored entry's bytes read straight from the archive file, from where libzip would read
// them, so that their CRC-32 is computed once, by the content check (libzip computes its own
// for a stored entry even when asked for the raw bytes). One source serves many entries in turn.
class StoredEntrySource final : public ByteSource {
public:
    StoredEntrySource();

    void open(const ArchiveFile& file, StoredBytes bytes);
    std::span<const unsigned char> next() override;

private:
    const ArchiveFile* file_ = nullptr;
    StoredBytes left_;
    std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace zipmerge
