#include "floor/corpus_in_memory.h"

#include "install/engine/entry_path.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace floor_bench {
namespace {

struct Discard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct Close {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

[[noreturn]] void fail(const std::filesystem::path& archive, const std::string& what)
{
    throw std::runtime_error(archive.string() + ": " + what);
}

void read_stored_bytes(zip_t* archive, zip_uint64_t index, CorpusEntry& entry, const std::filesystem::path& path,
                       zip_uint64_t stored_size)
{
    const std::unique_ptr<zip_file_t, Close> file(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
    if (!file)
        fail(path, zip_strerror(archive));
    entry.stored.resize(stored_size);
    zip_uint64_t done = 0;
    while (done < stored_size) {
        const zip_int64_t got = zip_fread(file.get(), entry.stored.data() + done, stored_size - done);
        if (got <= 0)
            fail(path, "cannot read " + entry.relative_path);
        done += static_cast<zip_uint64_t>(got);
    }
}

}  // namespace

std::vector<CorpusEntry> read_corpus(const std::vector<std::filesystem::path>& archives)
{
    std::vector<CorpusEntry> entries;
    for (const std::filesystem::path& path : archives) {
        int error = 0;
        const std::unique_ptr<zip_t, Discard> archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
        if (!archive)
            fail(path, "libzip cannot open it (error " + std::to_string(error) + ")");
        const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
        for (zip_int64_t index = 0; index < count; ++index) {
            zip_stat_t stat;
            if (zip_stat_index(archive.get(), index, 0, &stat) != 0)
                fail(path, zip_strerror(archive.get()));
            CorpusEntry entry;
            const char* stored_name = zip_get_name(archive.get(), index, ZIP_FL_ENC_STRICT);
            if (!stored_name)
                fail(path, zip_strerror(archive.get()));
            const std::string name = stored_name;
            entry.directory = name.ends_with('/') || name.ends_with('\\');
            entry.relative_path = zipmerge::resolve_entry_path(name);
            entry.method = stat.comp_method;
            entry.size = stat.size;
            entry.crc = stat.crc;
            if (!entry.directory)
                read_stored_bytes(archive.get(), index, entry, path, stat.comp_size);
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

}  // namespace floor_bench
