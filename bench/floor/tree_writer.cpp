/*
 * Builds the output tree under base_, which must already exist. Each file goes through place,
 * which makes missing parent folders and returns a cached folder handle with the bare file name.
 * write_whole creates a file directly under its name, while a StagedFile collects its pieces in an
 * unnamed file that enters the tree at commit.
 */
#include "floor/tree_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace floor_bench {
namespace {

// As many folder handles as the engine keeps open at once.
constexpr std::size_t max_open_folders = 256;

[[noreturn]] void fail(const char* action, const std::string& path, int error = errno)
{
    throw std::runtime_error(std::string(action) + " " + path + ": " + std::strerror(error));
}

}  // namespace

void write_all(int fd, std::span<const unsigned char> bytes, const std::string& name)
{
    // write may take only part of the bytes; the rest goes out in the next round.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write", name);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void TreeWriter::make_folders(const std::string& relative_path)
{
    if (relative_path.empty() || made_.contains(relative_path))
        return;
    // Parents come first: for "a/b" the first round makes "a", then find returns npos, substr
    // takes the whole path and "a/b" is made.
    for (std::size_t slash = 0;; ++slash) {
        slash = relative_path.find('/', slash);
        const std::string folder = relative_path.substr(0, slash);
        if (made_.insert(folder).second) {
            const std::filesystem::path path = base_ / folder;
            if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
                fail("cannot make", path);
        }
        if (slash == std::string::npos)
            return;
    }
}

// The returned number belongs to open_folders_ and is good only until a later call clears the map.
// A StagedFile keeps it, so commit one before placing another file.
std::pair<int, std::string> TreeWriter::place(const std::string& relative_path)
{
    const std::size_t slash = relative_path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : relative_path.substr(0, slash);
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    std::string name = relative_path.substr(slash + 1);
    if (const auto open = open_folders_.find(folder); open != open_folders_.end())
        return {open->second.get(), std::move(name)};
    make_folders(folder);
    // Clearing comes before the new handle is added, so that one survives. made_ is kept, so a
    // folder opened again needs no second mkdir.
    if (open_folders_.size() >= max_open_folders)
        open_folders_.clear();
    const std::filesystem::path path = base_ / folder;
    zipmerge::FileDescriptor handle(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!handle)
        fail("cannot open", path);
    const int fd = handle.get();
    open_folders_.emplace(folder, std::move(handle));
    return {fd, std::move(name)};
}

void TreeWriter::write_whole(const std::string& relative_path, std::span<const unsigned char> content)
{
    const auto [folder, name] = place(relative_path);
    // O_EXCL makes a name that already exists an error.
    zipmerge::FileDescriptor file(::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
    if (!file)
        fail("cannot create", relative_path);
    write_all(file.get(), content, relative_path);
    if (!file.close())
        fail("cannot close", relative_path);
}

TreeWriter::StagedFile::StagedFile(TreeWriter& writer, const std::string& relative_path)
{
    std::tie(folder_, name_) = writer.place(relative_path);
    // O_TMPFILE wants a directory, hence "."; the file is then on the folder's own filesystem, as
    // linkat requires. Without a commit it vanishes when closed.
    fd_ = zipmerge::FileDescriptor(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!fd_)
        fail("cannot create", relative_path);
}

void TreeWriter::StagedFile::write(std::span<const unsigned char> piece)
{
    write_all(fd_.get(), piece, name_);
}

void TreeWriter::StagedFile::commit()
{
    // The engine's temporary names are random; one fixed name does the same work here.
    const std::string temporary = ".kr-floor.part";
    // The link must be made before the close, which would free a file that has no name. The rename
    // then frees the temporary name for the next file.
    const std::string source = "/proc/self/fd/" + std::to_string(fd_.get());
    if (::linkat(AT_FDCWD, source.c_str(), folder_, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0)
        fail("cannot link", name_);
    if (!fd_.close())
        fail("cannot close", name_);
    if (::renameat(folder_, temporary.c_str(), folder_, name_.c_str()) != 0)
        fail("cannot rename", name_);
}

}  // namespace floor_bench
