#pragma once

#include "install/engine/archive/zip_archive.h"

#include <cstddef>
#include <cstdint>

namespace zipmerge {

// One entry's stored bytes read through libzip, closed on every way out.
class ZipEntryReader {
public:
    // Opens the entry's stored bytes as they lie in the archive (compressed), watched as
    // ZipArchive::open_entry() watches every open.
    ZipEntryReader(ZipArchive& archive, std::uint64_t index);

    // Reads up to `size` bytes; 0 means the reader has reached the end.
    std::size_t read(void* buffer, std::size_t size);
    // Closes the entry and reports a failure that only shows at closing.
    void close();

private:
    ZipFilePointer file_;
};

}  // namespace zipmerge
