#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace floor_bench {

// One entry of the corpus, read into memory before any clock starts: where the engine puts
// it, and its bytes as they lie in the archive.
struct CorpusEntry {
    std::string relative_path;  // as the engine resolves the entry's name
    bool directory = false;
    std::int32_t method = 0;
    std::uint64_t size = 0;     // the content's stated length and CRC-32
    std::uint32_t crc = 0;
    std::vector<unsigned char> stored;
};

// Every entry of the archives, in the order the engine installs them (archives in the order
// given, entries in directory order).
std::vector<CorpusEntry> read_corpus(const std::vector<std::filesystem::path>& archives);

}  // namespace floor_bench
