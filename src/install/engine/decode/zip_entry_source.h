#pragma once

#include "install/engine/decode/byte_source.h"
#include "install/engine/archive/zip_reader.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace zipmerge {

// An entry's stored (compressed) bytes as libzip reads them, for a decoder.
// One source serves many entries in turn, keeping its buffer.
class ZipEntrySource final : public ByteSource {
public:
    ZipEntrySource();

    void open(ZipArchive& archive, std::uint64_t index);
    std::span<const unsigned char> next() override;

private:
    std::optional<ZipEntryReader> reader_;
    std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace zipmerge
