// Feeds arbitrary bytes to the install engine as a library archive and checks what must hold
// for any input: nothing is written outside the install folder, a file that was there is
// not lost, nothing is left that no entry names (no temporary or partial file), the run
// ends in success or one InstallError, and an archive that installs has no two entries
// sharing data. Crashes, leaks and undefined behaviour are the sanitizers' to find.
#include "install/engine/base/install_error.h"
#include "install/engine/entry_plan.h"
#include "install/engine/install_run.h"
#include "install/engine/archive/archive_bounds.h"
#include "install/engine/archive/archive_file.h"
#include "install/engine/archive/zip_archive.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <zip.h>

namespace fs = std::filesystem;

namespace {

const char* const kept_content = "the user's own file\n";

struct Scratch {
    fs::path root;
    fs::path base;     // the install folder
    fs::path outside;  // a sibling nothing may touch

    Scratch()
    {
        char pattern[] = "/tmp/install-fuzz-XXXXXX";
        root = mkdtemp(pattern);
        base = root / "library";
        outside = root / "outside";
    }
};

Scratch& scratch()
{
    static Scratch instance;
    return instance;
}

// What the folder may hold after a run: what was there, the archive, and the paths its
// entries name together with their folders. Anything else is a temporary or stray file.
std::set<fs::path> paths_the_archive_may_leave(const fs::path& base)
{
    const std::set<fs::path> before{base / "KR_Fuzz.zip", base / "kept", base / "kept" / "file.txt"};
    std::set<fs::path> allowed = before;
    try {
        zipmerge::Checkpoint unwatched;
        const zipmerge::ZipArchive archive(base / "KR_Fuzz.zip", unwatched);
        for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
            // A refused entry is refused before the run writes anything.
            const zipmerge::EntryPlan plan = zipmerge::plan_entry(archive, index);
            if (plan.refusal)
                return before;
            for (fs::path path = base / plan.relative_path; path != base && path.has_relative_path();
                 path = path.parent_path())
                allowed.insert(path);
        }
    } catch (const zipmerge::InstallError&) {
        // libzip can't state an entry: the run stops there; nothing after it can have been written.
    }
    return allowed;
}

[[noreturn]] void broken(const std::string& what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

// The input as a libzip source that notes, while asked to, which bytes libzip reads.
struct LoggedBytes {
    const std::uint8_t* data;
    std::uint64_t size;
    std::uint64_t offset = 0;
    bool logging = false;
    std::uint64_t first = UINT64_MAX;  // the bytes read while logging: [first, end)
    std::uint64_t end = 0;
    zip_error_t error{};
};

zip_int64_t logged_bytes_callback(void* state, void* out, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* bytes = static_cast<LoggedBytes*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        bytes->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const std::uint64_t count = std::min<std::uint64_t>(length, bytes->size - std::min(bytes->offset, bytes->size));
        std::memcpy(out, bytes->data + bytes->offset, count);
        if (bytes->logging && count > 0) {
            bytes->first = std::min(bytes->first, bytes->offset);
            bytes->end = std::max(bytes->end, bytes->offset + count);
        }
        bytes->offset += count;
        return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, out, length, &bytes->error);
        if (!stat)
            return -1;
        zip_stat_init(stat);
        stat->size = bytes->size;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(*stat);
    }
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t offset = zip_source_seek_compute_offset(bytes->offset, bytes->size, out, length, &bytes->error);
        if (offset < 0)
            return -1;
        bytes->offset = static_cast<std::uint64_t>(offset);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(bytes->offset);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&bytes->error, out, length);
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
        zip_error_set(&bytes->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Where libzip reads the archive from: the file's first byte, or, where libzip finds no
// archive from there, where the end record places one with bytes in front (as the engine does).
std::uint64_t archive_start(const fs::path& path, const std::uint8_t* data, std::size_t size)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (archive) {
        zip_discard(archive);
        return 0;
    }
    if (source)
        zip_source_free(source);
    const zipmerge::ArchiveFile file(path);
    const auto bounds = zipmerge::archive_in_tail(file);
    return bounds ? bounds->start : 0;
}

// Checks, by reading each entry's stored bytes through libzip over a source of its own,
// which bytes of the file each entry's data comes from: no two entries may share any.
void check_no_entries_share_data(const std::uint8_t* data, std::size_t size)
{
    LoggedBytes bytes{data, size};
    zip_error_init(&bytes.error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(logged_bytes_callback, &bytes, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        zip_error_fini(&bytes.error);
        broken("an archive that installed does not open");
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::vector<char> buffer(1 << 16);
    for (zip_int64_t index = 0; index < zip_get_num_entries(archive, 0); ++index) {
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED);
        if (!file)
            continue;  // never read, so it can share nothing
        bytes.first = UINT64_MAX;
        bytes.end = 0;
        bytes.logging = true;
        while (zip_fread(file, buffer.data(), buffer.size()) > 0) {
        }
        bytes.logging = false;
        zip_fclose(file);
        if (bytes.first < bytes.end)
            ranges.emplace_back(bytes.first, bytes.end);
    }
    zip_discard(archive);
    zip_error_fini(&error);
    zip_error_fini(&bytes.error);
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second)
            broken("an archive whose entries share data installed");
}

}  // namespace

// A few kilobytes of bzip2 can claim and produce gigabytes; the run writes no file larger
// than its entry claims, but the scratch disk is kept small all the same. A write past the
// limit fails with EFBIG, which the engine must report like any other write failure.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 64u << 20;
    setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Scratch& s = scratch();
    fs::remove_all(s.base);
    fs::remove_all(s.outside);
    fs::create_directories(s.base / "kept");
    fs::create_directories(s.outside);
    std::ofstream(s.base / "kept" / "file.txt", std::ios::binary) << kept_content;
    std::ofstream(s.base / "KR_Fuzz.zip", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                     static_cast<std::streamsize>(size));

    bool installed = false;
    try {
        const std::vector<std::string> names{"KR_Fuzz.zip"};
        zipmerge::install_archives(s.base, names);
        installed = true;
    } catch (const zipmerge::InstallError&) {
        // A clear failure is a fine outcome; anything else escaping is a finding.
    }
    if (installed) {
        const std::uint64_t start = std::min<std::uint64_t>(archive_start(s.base / "KR_Fuzz.zip", data, size), size);
        check_no_entries_share_data(data + start, size - static_cast<std::size_t>(start));
    }

    if (!fs::is_empty(s.outside))
        broken("something was written outside the install folder");
    for (const auto& entry : fs::directory_iterator(s.root))
        if (entry.path() != s.base && entry.path() != s.outside)
            broken("a file appeared beside the install folder: " + entry.path().string());
    const std::set<fs::path> allowed = paths_the_archive_may_leave(s.base);
    for (const auto& entry : fs::recursive_directory_iterator(s.base))
        if (!allowed.contains(entry.path()))
            broken("a file no entry names was left (temporary or partial?): " + entry.path().string());
    // An entry may legitimately replace the kept file, but only whole: it is never lost,
    // and after a failure it is either the user's or a complete entry's content.
    if (!fs::is_regular_file(s.base / "kept" / "file.txt"))
        broken("the kept file was lost");
    return 0;
}
