#include "install/engine/output/selected_archives.h"

#include "install/engine/base/install_error.h"

#include <algorithm>
#include <system_error>

namespace zipmerge {
namespace {

std::string folded(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
    return name;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

SelectedArchives::SelectedArchives(std::filesystem::path base, const std::vector<std::string>& zip_names)
    : base_(std::move(base))
{
    for (const std::string& name : zip_names) {
        Archive& archive = archives_.emplace_back();
        archive.name = name;
        archive.folded_name = folded(name);
        std::error_code error;
        const std::filesystem::path file = std::filesystem::canonical(base_ / name, error);
        archive.folded_file = error ? archive.folded_name : folded(file.filename().string());
        archive.found = !error && ::stat(file.c_str(), &archive.file) == 0
                        && ::stat(file.parent_path().c_str(), &archive.folder) == 0;
    }
}

void SelectedArchives::refuse_landing_on_one(const std::string& relative_path) const
{
    const std::size_t slash = relative_path.rfind('/');
    const std::string name = folded(slash == std::string::npos ? relative_path : relative_path.substr(slash + 1));
    for (const Archive& archive : archives_) {
        if (name != archive.folded_name && name != archive.folded_file)
            continue;
        bool lands = relative_path == archive.name;
        if (!lands && archive.found) {
            const std::filesystem::path target = base_ / relative_path;
            struct stat file;
            struct stat folder;
            lands = ::stat(target.c_str(), &file) == 0
                    && (same_file(file, archive.file)
                        || (::stat(target.parent_path().c_str(), &folder) == 0 && same_file(folder, archive.folder)
                            && file.st_size == archive.file.st_size
                            && file.st_mtim.tv_sec == archive.file.st_mtim.tv_sec
                            && file.st_mtim.tv_nsec == archive.file.st_mtim.tv_nsec));
        }
        if (lands)
            throw InstallError({{"refused: it would replace the archive ", false},
                                {archive.name, true},
                                {", which this run installs", false}});
    }
}

}  // namespace zipmerge
