#pragma once

#include "install/engine/archive/zip_archive.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zipmerge {

// One entry open for reading, closed on every way out.
class ZipEntryReader {
public:
    // Opens the entry's stored bytes as they lie in the archive (compressed); the engine's
    // decoders make the content, and it checks the CRC once, itself.
    ZipEntryReader(ZipArchive& archive, std::uint64_t index);

    // Reads up to `size` bytes; 0 means the reader has reached the end.
    std::size_t read(void* buffer, std::size_t size);
    // Closes the entry and reports a failure that only shows at closing.
    void close();

private:
    ZipFilePointer file_;
};

// libzip's text for an error code, as it words it.
std::string zip_error_text(int code);

}  // namespace zipmerge
