#pragma once

#include "install/engine/base/file_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace floor_bench {

// A file mapped read-only, its pages read in before any clock starts. Clean page cache
// leaves the kernel's writeback thresholds as the engine finds them, where the same bytes
// copied into the process's own memory would lower them by their size.
// Only compressed bytes are read through a mapping: bytes copied as they are (stored
// content, the write floor's content) are read with pread, as the engine reads them. On a
// virtual machine each 4 KiB page of a mapping costs a nested page walk, and reading 3 GiB
// through a mapping took longer than the engine's whole install of it.
class MappedFile {
public:
    explicit MappedFile(int fd, const std::string& what);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile& operator=(MappedFile&&) = delete;

    std::span<const unsigned char> bytes() const { return {data_, size_}; }

private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// One entry of the corpus: where the engine puts it, and its bytes as they lie in the
// archive, in the archive's mapping.
struct CorpusEntry {
    std::string relative_path;  // as the engine resolves the entry's name
    bool directory = false;
    std::int32_t method = 0;
    std::uint64_t size = 0;     // the content's stated length and CRC-32
    std::uint32_t crc = 0;
    std::span<const unsigned char> stored;
    // Where the content can be read with pread: a stored entry's in its archive, the
    // others' in the file make_contents writes (once it has).
    int content_fd = -1;
    std::uint64_t content_offset = 0;
};

struct Corpus {
    std::vector<zipmerge::FileDescriptor> files;
    std::vector<MappedFile> mappings;
    // Every entry of the archives, in the order the engine installs them (archives in the
    // order given, entries in directory order).
    std::vector<CorpusEntry> entries;
};

Corpus read_corpus(const std::vector<std::filesystem::path>& archives);

// Decodes every compressed entry's content into one unnamed file in `scratch_folder`, flushed
// to disk so that no writeback of it falls in the timed part, and read in.
void make_contents(Corpus& corpus, const std::filesystem::path& scratch_folder);

// Reads `length` bytes of the entry's content at `offset` into `into`.
void read_content(const CorpusEntry& entry, std::uint64_t offset, unsigned char* into, std::size_t length);

}  // namespace floor_bench
