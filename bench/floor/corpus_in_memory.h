#pragma once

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
    // The content, where it has been made beforehand (see make_contents).
    std::span<const unsigned char> content;
};

struct Corpus {
    std::vector<MappedFile> mappings;
    // Every entry of the archives, in the order the engine installs them (archives in the
    // order given, entries in directory order).
    std::vector<CorpusEntry> entries;
};

Corpus read_corpus(const std::vector<std::filesystem::path>& archives);

// Sets every file entry's content: a stored entry's is its stored bytes; the others' are
// decoded into one unnamed file in `scratch_folder`, flushed to disk and mapped, so that
// no writeback of it falls in the timed part.
void make_contents(Corpus& corpus, const std::filesystem::path& scratch_folder);

}  // namespace floor_bench
