// Feeds arbitrary bytes to the install engine as a library archive and checks what must hold
// for any input: nothing is written outside the install folder, a file that was there is
// not lost, nothing is left that no entry names (no temporary or partial file), and the
// run ends in success or one InstallError. Crashes, leaks and undefined behaviour are the
// sanitizers' to find.
#include "install/install_error.h"
#include "install/entry_path.h"
#include "install/install_run.h"
#include "install/zip_reader.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <sys/resource.h>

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
    std::set<fs::path> allowed{base / "KR_Fuzz.zip", base / "kept", base / "kept" / "file.txt"};
    try {
        const zipmerge::ZipArchive archive(base / "KR_Fuzz.zip");
        for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
            const std::string relative = zipmerge::resolve_entry_path(archive.entry_name(index, ZIP_FL_ENC_STRICT));
            for (fs::path path = base / relative; path != base && path.has_relative_path(); path = path.parent_path())
                allowed.insert(path);
        }
    } catch (const zipmerge::InstallError&) {
        // The run stops at the same entry; nothing after it can have been written.
    }
    return allowed;
}

[[noreturn]] void broken(const std::string& what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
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

    try {
        const std::vector<std::string> names{"KR_Fuzz.zip"};
        zipmerge::count_files(s.base, names);
        zipmerge::extract_archives(s.base, names, {});
    } catch (const zipmerge::InstallError&) {
        // A clear failure is a fine outcome; anything else escaping is a finding.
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
