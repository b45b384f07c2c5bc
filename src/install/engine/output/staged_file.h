#pragma once

#include "install/engine/base/file_descriptor.h"
#include "install/engine/output/output_folder.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zipmerge {

// A file's new content, written where nobody sees it until commit() puts it at its path in
// one step. Until then a file already at that path is untouched; if the content is never
// committed nothing of it is left behind. Killed, the program leaves at most a hidden
// temporary file (for the moment around commit() on file systems with unnamed files, for the
// whole write elsewhere or when named at once), which a later run removes
// (remove_stale_temporaries).
class StagedFile {
public:
    // Unnamed until committed: a kill during a long write leaves nothing. Named at once:
    // one system call less, for content written in one go.
    enum class Naming { unnamed_until_commit, named_at_once };

    explicit StagedFile(const OutputFile& target, Naming naming = Naming::unnamed_until_commit);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    void write(const void* data, std::size_t size);
    // Puts the content at the target path, replacing a file there. The file is closed, and
    // the close checked, before it gets that name: on network file systems write errors
    // may show only then.
    void commit();

private:
    void link_under_temporary_name();
    void put_in_place();

    const OutputFile& target_;
    std::string temporary_name_;  // empty while the file has no name
    FileDescriptor fd_;
};

// Writes verified content to a file that did not exist yet, or else replaces the existing
// one through a StagedFile, unless it holds that content already (holds_content, which reads
// into `scratch`). A failed write or close removes what it created.
void write_whole_file(const OutputFile& target, std::span<const unsigned char> content,
                      std::span<unsigned char> scratch);

// Whether `name` is one a StagedFile gives its temporary file: ".kr-install\\DIGITS.part",
// a name no archive entry can take, or ".kr-install-DIGITS.part" where the file system
// refuses a backslash in names, a name the entry plan refuses in archives.
bool is_staged_temporary_name(std::string_view name);

// Removes the temporary files that a killed run left in the folder: regular files whose
// names are exactly of that pattern, nothing else.
void remove_stale_temporaries(int folder_fd);

}  // namespace zipmerge
