#include "floor/corpus_in_memory.h"

#include "floor/content_decoder.h"
#include "install/engine/archive/zip_reader.h"
#include "install/engine/base/file_descriptor.h"
#include "install/engine/entry_path.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace floor_bench {
namespace {

[[noreturn]] void fail(const std::string& what, int error = errno)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

void write_all(int fd, std::span<const unsigned char> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write the decoded content");
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

}  // namespace

MappedFile::MappedFile(int fd, const std::string& what)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        fail("cannot look at " + what);
    size_ = static_cast<std::size_t>(status.st_size);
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

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

Corpus read_corpus(const std::vector<std::filesystem::path>& archives)
{
    Corpus corpus;
    corpus.mappings.reserve(archives.size());
    for (const std::filesystem::path& path : archives) {
        zipmerge::ZipArchive archive(path);
        archive.check_entries({});
        const zipmerge::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd)
            fail("cannot open " + path.string());
        const std::span<const unsigned char> file = corpus.mappings.emplace_back(fd.get(), path.string()).bytes();
        for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
            const zip_stat_t stat = archive.entry_stat(index);
            const std::string name = archive.entry_name(index);
            CorpusEntry entry;
            entry.directory = name.ends_with('/') || name.ends_with('\\');
            entry.relative_path = zipmerge::resolve_entry_path(name);
            entry.method = stat.comp_method;
            entry.size = stat.size;
            entry.crc = stat.crc;
            if (!entry.directory) {
                const zipmerge::StoredBytes stored = archive.locate_stored_bytes(index);
                if (stored.offset + stored.size > file.size())
                    throw std::runtime_error(path.string() + ": " + name + " lies past the end of the file");
                entry.stored = file.subspan(stored.offset, stored.size);
            }
            corpus.entries.push_back(std::move(entry));
        }
    }
    return corpus;
}

void make_contents(Corpus& corpus, const std::filesystem::path& scratch_folder)
{
    const zipmerge::FileDescriptor fd(::open(scratch_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd)
        fail("cannot make a file in " + scratch_folder.string());
    // Offsets first: the mapping is made once the file is whole.
    std::vector<std::uint64_t> offsets(corpus.entries.size());
    std::uint64_t end = 0;
    ContentDecoder decoder;
    for (std::size_t i = 0; i < corpus.entries.size(); ++i) {
        const CorpusEntry& entry = corpus.entries[i];
        if (entry.directory || entry.method == 0)
            continue;
        offsets[i] = end;
        decoder.decode(entry, [&](std::span<const unsigned char> piece) {
            write_all(fd.get(), piece);
            end += piece.size();
        });
    }
    if (::fdatasync(fd.get()) != 0)
        fail("cannot flush the decoded content");
    const std::span<const unsigned char> decoded = corpus.mappings.emplace_back(fd.get(), "the decoded content").bytes();
    for (std::size_t i = 0; i < corpus.entries.size(); ++i) {
        CorpusEntry& entry = corpus.entries[i];
        if (entry.directory)
            continue;
        entry.content = entry.method == 0 ? entry.stored : decoded.subspan(offsets[i], entry.size);
    }
}

}  // namespace floor_bench
