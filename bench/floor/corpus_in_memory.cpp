/*
 * Loads archives as a flat list of entries and lets their content be read with pread. read_corpus
 * maps each archive and records every entry's target path, stated size and CRC-32, and, for files,
 * the span of its stored bytes. make_contents then decodes the compressed entries back to back
 * into one unnamed file; until it has run, read_content works only for stored entries. Entries
 * hold bare spans and descriptor numbers, so the Corpus owning the mappings and files must outlive
 * their use.
 */
#include "floor/corpus_in_memory.h"

#include "floor/content_decoder.h"
#include "floor/tree_writer.h"
#include "install/engine/archive/zip_archive.h"
#include "install/engine/base/file_descriptor.h"
#include "install/engine/decode/compression_methods.h"
#include "install/engine/entry_plan.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace floor_bench {
namespace {

// The default argument reads errno at each call. pread_all passes EIO itself when the file ends
// early, since pread sets no errno then.
[[noreturn]] void fail(const std::string& what, int error = errno)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

// Reads exactly `length` bytes at `offset`; throws naming `what`.
void pread_all(int fd, std::uint64_t offset, unsigned char* into, std::size_t length, const std::string& what)
{
    // pread may return fewer bytes than asked, so the loop goes on from where the last read
    // stopped.
    while (length > 0) {
        const ssize_t got = ::pread(fd, into, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            fail("cannot read " + what, got == 0 ? EIO : errno);
        into += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
}

}  // namespace

MappedFile::MappedFile(int fd, const std::string& what)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        fail("cannot look at " + what);
    size_ = static_cast<std::size_t>(status.st_size);
    // mmap rejects a length of 0, so an empty file keeps a null data_: bytes() gives an empty span
    // and the destructor unmaps nothing.
    if (size_ == 0)
        return;
    void* mapping = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (mapping == MAP_FAILED)
        fail("cannot map " + what);
    data_ = static_cast<const unsigned char*>(mapping);
}

MappedFile::~MappedFile()
{
    if (data_)
        ::munmap(const_cast<unsigned char*>(data_), size_);
}

// The mapping stays at its address, so spans into it remain valid after a move, and the emptied
// source has nothing to unmap.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

Corpus read_corpus(const std::vector<std::filesystem::path>& archives)
{
    Corpus corpus;
    corpus.mappings.reserve(archives.size());
    for (const std::filesystem::path& path : archives) {
        zipmerge::Checkpoint unwatched;
        zipmerge::ZipArchive archive(path, unwatched);
        archive.check_entries(unwatched);
        // corpus.files owns the descriptor; stored entries keep just its number in content_fd.
        const int fd = corpus.files.emplace_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC)).get();
        if (fd < 0)
            fail("cannot open " + path.string());
        const std::span<const unsigned char> file = corpus.mappings.emplace_back(fd, path.string()).bytes();
        for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
            const zipmerge::EntryDescription description = archive.describe_entry(index);
            const zipmerge::EntryPlan plan = zipmerge::plan_entry(archive, index);
            const std::string& name = plan.name;
            plan.throw_if_refused();
            CorpusEntry entry;
            entry.directory = plan.folder;
            entry.relative_path = plan.relative_path;
            entry.method = description.method.value_or(zipmerge::method_stored);
            entry.size = description.size.value_or(0);
            entry.crc = description.crc.value_or(0);
            if (!entry.directory) {
                const zipmerge::StoredBytes stored = archive.locate_stored_bytes(index);
                if (stored.offset + stored.size > file.size())
                    throw std::runtime_error(path.string() + ": " + name + " lies past the end of the file");
                entry.stored = file.subspan(stored.offset, stored.size);
                // Stored content can be read from the archive itself. Other files keep content_fd
                // at -1 until make_contents sets it.
                if (entry.method == 0) {
                    entry.content_fd = fd;
                    entry.content_offset = stored.offset;
                }
            }
            corpus.entries.push_back(std::move(entry));
        }
    }
    return corpus;
}

void make_contents(Corpus& corpus, const std::filesystem::path& scratch_folder)
{
    // O_TMPFILE gives a file without a name, which the kernel frees once its last descriptor is
    // closed.
    const int fd = corpus.files.emplace_back(::open(scratch_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)).get();
    if (fd < 0)
        fail("cannot make a file in " + scratch_folder.string());
    std::uint64_t end = 0;
    ContentDecoder decoder;
    for (CorpusEntry& entry : corpus.entries) {
        if (entry.directory || entry.method == 0)
            continue;
        decoder.decode(entry, [&](std::span<const unsigned char> piece) { write_all(fd, piece, "the decoded content"); });
        // decode throws unless exactly entry.size bytes came out, so end keeps step with the
        // file's write position. Compressed entries of 10 and 20 bytes get offsets 0 and 10 and
        // leave end at 30.
        entry.content_fd = fd;
        entry.content_offset = end;
        end += entry.size;
    }
    if (::fdatasync(fd) != 0)
        fail("cannot flush the decoded content");
    // Read in, as the archives are.
    std::vector<unsigned char> buffer(1 << 20);
    // The last read is cut to what is left, because pread_all treats the end of the file as an
    // error: 2.5 MiB is read as 1, 1 and 0.5 MiB.
    for (std::uint64_t offset = 0; offset < end; offset += buffer.size())
        pread_all(fd, offset, buffer.data(), std::min<std::uint64_t>(buffer.size(), end - offset),
                  "the decoded content back");
}

// offset counts from the start of this entry's content. The caller must keep offset + length
// within entry.size, as other entries' bytes may follow.
void read_content(const CorpusEntry& entry, std::uint64_t offset, unsigned char* into, std::size_t length)
{
    pread_all(entry.content_fd, entry.content_offset + offset, into, length, entry.relative_path + "'s content");
}

}  // namespace floor_bench
