// Runs the install engine alone, without a window: both passes over the named archives,
// which lie in the folder they install into. Prints the run's own time to stdout.
#include "shared/time_zone.h"
#include "install/engine/install_run.h"

#include <chrono>
#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER ARCHIVE...\n", argv[0]);
        return 2;
    }
    zipmerge::settle_time_zone();
    const std::filesystem::path base_dir = argv[1];
    const std::vector<std::string> zip_names(argv + 2, argv + argc);
    const auto start = std::chrono::steady_clock::now();
    try {
        zipmerge::install_archives(base_dir, zip_names);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", took.count());
    return 0;
}
