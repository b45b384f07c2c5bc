#pragma once

#include "install/engine/base/file_descriptor.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace zipmerge {

// Where one file goes: an open handle on its folder and its name there.
struct OutputFile {
    int folder_fd;
    std::string name;
    const std::filesystem::path& base;
    std::string relative_path;

    // The whole path, for messages.
    std::filesystem::path path() const { return base / relative_path; }
};

// The folder an installation writes into. Every folder in it is reached from the one above
// by its name, never by a whole path: the kernel takes no path longer than 4,096 bytes in one
// call, and an archive's paths may be longer while each of their names fits. Handles on
// recently used folders are kept, so writing a file costs one call in the common case.
// The first time a run writes a file into a folder, it removes the temporary files that a
// killed run may have left there.
//
// A link to a folder on the way is followed if it was there before the run began
// (`links_made_before`, the time the run started): the user's own links keep working, while
// one put in place of a folder during the run, after the counting pass looked, is refused
// rather than let lead the writes elsewhere.
class OutputFolder {
public:
    OutputFolder(std::filesystem::path base, timespec links_made_before);
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Makes base/relative_path and every missing folder above it; an existing folder is fine.
    void make_directories(const std::string& relative_path);
    // The file at base/relative_path, with every missing folder above it made.
    OutputFile file(const std::string& relative_path);

private:
    struct PathHash : std::hash<std::string_view> {
        using is_transparent = void;
    };
    struct OpenFolder {
        FileDescriptor fd;
        bool cleaned = false;  // of stale temporaries, since this handle was opened or before
    };

    // The folder at relative_path, made with those above it where missing.
    OpenFolder& open_folder(std::string_view relative_path);
    // The handle on the nearest folder above relative_path that has one, and where in
    // relative_path the names below it start.
    std::pair<int, std::size_t> nearest_open_above(std::string_view relative_path) const;
    // The folder `name` in the folder `above`, whose path is relative_path; made if missing.
    FileDescriptor open_or_make(int above, std::string_view relative_path, std::string_view name);
    // The folder a link `name` in `above` leads to, if the link was there before the run.
    FileDescriptor open_through_link(int above, std::string_view relative_path, const std::string& name);
    std::filesystem::path path_of(std::string_view relative_path) const;
    // errno is read before the message's path is built, which may change it.
    [[noreturn]] void fail(const char* action, std::string_view relative_path, int error = errno) const;
    [[noreturn]] void refuse_new_link(std::string_view relative_path) const;

    std::filesystem::path base_;
    OpenFolder base_folder_;
    timespec links_made_before_;
    std::unordered_map<std::string, OpenFolder, PathHash, std::equal_to<>> open_folders_;
    std::unordered_set<std::string, PathHash, std::equal_to<>> cleaned_folders_;
};

}  // namespace zipmerge
