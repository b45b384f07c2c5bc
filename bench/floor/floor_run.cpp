// The floor under the engine on a corpus: the same output tree made from data already in
// memory, so that the time left between it and the engine is the engine's own.
//   write   the content, decoded before the clock starts, written as the engine writes it
//   decode  every entry decoded from its stored bytes in memory and checked (CRC-32), nothing
//           written; for stored entries that is the check alone
//   both    decoded and written piece by piece, as the engine does, but without the archive
// The archives are read in before the clock (for `write`, the decoded content too, into a
// file of its own); only the work named is timed. Prints the timed part's seconds to
// stdout.
#include "floor/content_decoder.h"
#include "floor/corpus_in_memory.h"
#include "floor/tree_writer.h"

#include "install/engine/base/byte_source.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

namespace {

using floor_bench::CorpusEntry;
using zipmerge::largest_piece_size;

void write_from_memory(const std::vector<CorpusEntry>& contents, floor_bench::TreeWriter& writer)
{
    const std::size_t piece_size = zipmerge::piece_size();
    const auto piece = std::make_unique_for_overwrite<unsigned char[]>(largest_piece_size);
    for (const CorpusEntry& entry : contents) {
        if (entry.directory) {
            writer.make_folders(entry.relative_path);
        } else if (entry.size <= largest_piece_size) {
            floor_bench::read_content(entry, 0, piece.get(), entry.size);
            writer.write_whole(entry.relative_path, {piece.get(), entry.size});
        } else {
            floor_bench::TreeWriter::StagedFile file(writer, entry.relative_path);
            for (std::uint64_t offset = 0; offset < entry.size; offset += piece_size) {
                const std::size_t count = std::min<std::uint64_t>(piece_size, entry.size - offset);
                floor_bench::read_content(entry, offset, piece.get(), count);
                file.write({piece.get(), count});
            }
            file.commit();
        }
    }
}

void decode_only(const std::vector<CorpusEntry>& entries)
{
    floor_bench::ContentDecoder decoder;
    for (const CorpusEntry& entry : entries)
        if (!entry.directory)
            decoder.decode(entry, [](std::span<const unsigned char>) {});
}

void decode_and_write(const std::vector<CorpusEntry>& entries, floor_bench::TreeWriter& writer)
{
    floor_bench::ContentDecoder decoder;
    // As in the engine, a file that fits the largest piece is gathered whole, then created.
    const auto whole = std::make_unique_for_overwrite<unsigned char[]>(largest_piece_size);
    for (const CorpusEntry& entry : entries) {
        if (entry.directory) {
            writer.make_folders(entry.relative_path);
        } else if (entry.size <= largest_piece_size) {
            std::size_t size = 0;
            decoder.decode(entry, [&](std::span<const unsigned char> piece) {
                std::memcpy(whole.get() + size, piece.data(), piece.size());
                size += piece.size();
            });
            writer.write_whole(entry.relative_path, {whole.get(), size});
        } else {
            floor_bench::TreeWriter::StagedFile file(writer, entry.relative_path);
            decoder.decode(entry, [&](std::span<const unsigned char> piece) { file.write(piece); });
            file.commit();
        }
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (argc < 4 || (mode != "write" && mode != "decode" && mode != "both")) {
        std::fprintf(stderr, "usage: %s write|decode|both FOLDER ARCHIVE...\n", argv[0]);
        return 2;
    }
    try {
        floor_bench::Corpus corpus = floor_bench::read_corpus({argv + 3, argv + argc});
        if (mode == "write")
            floor_bench::make_contents(corpus, argv[2]);
        const std::vector<CorpusEntry>& entries = corpus.entries;
        floor_bench::TreeWriter writer(argv[2]);

        const auto start = std::chrono::steady_clock::now();
        if (mode == "write")
            write_from_memory(entries, writer);
        else if (mode == "decode")
            decode_only(entries);
        else
            decode_and_write(entries, writer);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.3f\n", took.count());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
