// Replaces every file of a tree with new content of the same size, one way of several, to
// time the ways an update can replace a file. Each run leaves the tree as it found it (the
// same names and sizes), so runs can follow one another from the same state.
//
//   replace-strategy-bench prepare DIR      makes 40,000 files of 1-8 kB in 400 folders
//   replace-strategy-bench WAY DIR          replaces each of them
//
// A run first syncs the disk, so that it doesn't wait on what the run before left to write,
// and prints the time of the replacing alone.
//
// Ways that keep the old file or the new one whole under its name at every instant:
//   rename            an unnamed file, linked under a temporary name, closed, renamed over
//   exchange          a named temporary, closed, exchanged with the old file, then unlinked
//   exchange-tmpfile  the same from an unnamed file linked under a temporary name
// Ways that leave an instant with no file or a short one (timed for comparison only):
//   link-after-unlink an unnamed file, the old one unlinked, the new one linked in its place
//   unlink-create     the old one unlinked, the new one created and written (as bsdtar does)
//   truncate          the old one truncated and written over (as Python's zipfile does)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int folders = 400;
constexpr int files_per_folder = 100;

[[noreturn]] void die(const std::string& what)
{
    std::perror(what.c_str());
    std::exit(1);
}

void write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0)
            die("write");
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void close_checked(int fd)
{
    if (::close(fd) != 0)
        die("close");
}

std::string link_of(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

const char* const temporary = ".kr-install\\1.part";

int unnamed_file(int folder)
{
    const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        die("O_TMPFILE");
    return fd;
}

int named_temporary(int folder)
{
    const int fd = ::openat(folder, temporary, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        die("create temporary");
    return fd;
}

void link_as(int fd, int folder, const char* name)
{
    if (::linkat(AT_FDCWD, link_of(fd).c_str(), folder, name, AT_SYMLINK_FOLLOW) != 0)
        die("linkat");
}

void exchange_and_drop(int folder, const char* name)
{
    if (::renameat2(folder, temporary, folder, name, RENAME_EXCHANGE) != 0)
        die("renameat2");
    if (::unlinkat(folder, temporary, 0) != 0)
        die("unlink");
}

void replace(const std::string& way, int folder, const char* name, const char* data, std::size_t size)
{
    if (way == "rename") {
        const int fd = unnamed_file(folder);
        write_all(fd, data, size);
        link_as(fd, folder, temporary);
        close_checked(fd);
        if (::renameat(folder, temporary, folder, name) != 0)
            die("renameat");
    } else if (way == "exchange") {
        const int fd = named_temporary(folder);
        write_all(fd, data, size);
        close_checked(fd);
        exchange_and_drop(folder, name);
    } else if (way == "exchange-tmpfile") {
        const int fd = unnamed_file(folder);
        write_all(fd, data, size);
        link_as(fd, folder, temporary);
        close_checked(fd);
        exchange_and_drop(folder, name);
    } else if (way == "link-after-unlink") {
        const int fd = unnamed_file(folder);
        write_all(fd, data, size);
        if (::unlinkat(folder, name, 0) != 0)
            die("unlink");
        link_as(fd, folder, name);
        close_checked(fd);
    } else if (way == "unlink-create") {
        if (::unlinkat(folder, name, 0) != 0)
            die("unlink");
        const int fd = ::openat(folder, name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0)
            die("create");
        write_all(fd, data, size);
        close_checked(fd);
    } else if (way == "truncate") {
        const int fd = ::openat(folder, name, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            die("open");
        write_all(fd, data, size);
        close_checked(fd);
    } else {
        std::fprintf(stderr, "unknown way: %s\n", way.c_str());
        std::exit(2);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s prepare|WAY DIR\n", argv[0]);
        return 2;
    }
    const std::string way = argv[1];
    const std::string root = argv[2];
    std::mt19937 sizes(1);  // the same sizes every run
    std::vector<char> content(8000);
    std::mt19937 bytes(std::random_device{}());  // new content every run
    for (char& c : content)
        c = static_cast<char>('a' + bytes() % 26);
    if (way == "prepare")
        ::mkdir(root.c_str(), 0777);
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < folders; ++f) {
        const std::string folder_path = root + "/dir" + std::to_string(f);
        if (way == "prepare" && ::mkdir(folder_path.c_str(), 0777) != 0)
            die("mkdir " + folder_path);
        const int folder = ::open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            die("open " + folder_path);
        for (int n = 0; n < files_per_folder; ++n) {
            const std::size_t size = 1000 + sizes() % 7001;
            const std::string name = "file" + std::to_string(n) + ".txt";
            if (way == "prepare") {
                const int fd = ::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
                if (fd < 0)
                    die("create");
                write_all(fd, content.data(), size);
                close_checked(fd);
            } else {
                replace(way, folder, name.c_str(), content.data(), size);
            }
        }
        ::close(folder);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", took.count());
    return 0;
}
