/*
 * Carries out a parsed command line by listing, checking, verifying or installing library
 * archives, and turns the outcome into an exit status. run_command_line settles the archive names
 * first and hands that one list to a function per action. Checking and verifying share compare,
 * which reports paths to a callback: check counts them, verify collects the differences. The
 * functions that do long work set up StopSignals before they start and let the engine ask it
 * through the observer, so a stopped run ends as 128 plus the signal's number. Results go to
 * standard output, failures and the progress line to standard error.
 */
#include "cli/cli_run.h"

#include "shared/library_archives.h"
#include "shared/figures.h"
#include "cli/observed_progress.h"
#include "cli/second_downloads.h"
#include "cli/standard_output.h"
#include "cli/stop_signals.h"
#include "cli/shell_quoting.h"
#include "install/engine/archive/archive_file.h"
#include "install/engine/folder_comparison.h"
#include "install/engine/install_run.h"
#include "install/engine/output/free_space.h"
#include "shared/printable_text.h"
#include "shared/run_summary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>

namespace {

void print_failure(const std::string& text)
{
    std::fprintf(stderr, "tolvarn-osv-install: %s\n", text.c_str());
}

// Below a failure: what became of each archive, and what to do.
void print_summary(const TextParts& summary)
{
    std::fputs(printed_parts(summary).c_str(), stderr);
}

std::vector<std::string> archives_to_install(const CommandLine& command_line)
{
    // parse_command_line has already sorted the named archives and dropped duplicates, so they are
    // used as they stand. Only an empty selection reads the folder, and a filesystem_error from
    // that is caught in run_command_line.
    if (!command_line.archives.empty())
        return command_line.archives;
    return zipmerge::find_library_archives(command_line.folder);
}

// A named archive that isn't there fails as a check or an install fails on it, with the
// same words; those found in the folder are there.
int list(const CommandLine& command_line, const std::vector<std::string>& zip_names)
{
    // With no archive named this loop has nothing to do. The first name that fails ends the
    // listing before anything reaches standard output, so a script gets no partial list.
    for (const std::string& name : command_line.archives) {
        struct stat status {};
        const std::filesystem::path path = std::filesystem::path(command_line.folder) / name;
        if (::stat(path.c_str(), &status) != 0) {
            // Saved at once, because the lstat call below may overwrite errno.
            const int error = errno;
            // stat follows links and lstat doesn't: where both report ENOENT, nothing has that
            // name. A link whose target is gone fails stat but passes lstat, so it gets the
            // system's error text instead.
            const bool missing = error == ENOENT && ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
            print_failure(printable_utf8(name) + ": " + (missing ? zipmerge::archive_missing_text : std::strerror(error)));
            return exit_failed;
        }
    }
    for (const std::string& name : zip_names)
        print_out("%s\n", shell_quoted(name).c_str());
    // An empty list is a success too, since run_command_line comes here before it refuses an empty
    // selection.
    return 0;
}

// Where archives of the selection write the same files, which one's content stays: the one
// installed last, in name order. A browser's second download beside the first is told
// apart, since there the older one may well install last.
void print_overlaps(const std::vector<std::string>& zip_names, const zipmerge::InstallForecast& forecast)
{
    const std::vector<SecondDownload> copies = second_downloads(zip_names);
    for (const SecondDownload& copy : copies) {
        // Both fields are indexes into zip_names, whose order is the install order, so the larger
        // one is installed last. With the copy at 0 and the original at 1, the original wins.
        const std::string& last = zip_names[std::max(copy.copy, copy.original)];
        print_out("%s looks like a second download of %s: both install, and %s, installed last, wins "
                  "where they write the same files.\n",
                  printable_utf8(zip_names[copy.copy]).c_str(), printable_utf8(zip_names[copy.original]).c_str(),
                  printable_utf8(last).c_str());
    }
    // These indexes refer to zip_names as well, so it must be the same list the forecast was made
    // from.
    for (const zipmerge::ArchiveOverlap& overlap : forecast.overlaps)
        print_out("%s and %s both hold %s at the same %s; %s, installed later, wins.\n",
                  printable_utf8(zip_names[overlap.earlier]).c_str(), printable_utf8(zip_names[overlap.later]).c_str(),
                  counted(overlap.files, "file", "files").c_str(), overlap.files == 1 ? "path" : "paths",
                  printable_utf8(zip_names[overlap.later]).c_str());
}

// Compares the folder with what installing the archives leaves there (compare_folder), with
// the progress line on a terminal. The exit status where the comparison failed or was stopped,
// said on standard error; none where it went through.
std::optional<int> compare(const CommandLine& command_line, const std::vector<std::string>& zip_names,
                           const zipmerge::PathCompared& compared, const StopSignals& stop_signals)
{
    ObservedProgress shown(STDERR_FILENO);
    zipmerge::InstallObserver observer;
    shown.observe(observer);
    // A received signal of 0 means no stop was asked for. The lambda holds a reference, so the
    // caller's stop_signals must outlive the comparison.
    observer.stop_requested = [&] { return stop_signals.received() != 0; };
    try {
        const zipmerge::InstallEnd end = zipmerge::compare_folder(command_line.folder, zip_names, compared, observer);
        // Cleared on both ways out before any message is printed, or the message would run into
        // what is left of the line.
        shown.clear();
        if (end == zipmerge::InstallEnd::completed)
            return std::nullopt;
        print_failure("stopped");
        // Signal 2, for example, gives 130.
        return 128 + stop_signals.received();
    } catch (const std::exception& failure) {
        shown.clear();
        print_failure(printed_failure_text(failure));
        return exit_failed;
    }
}

// The forecast goes first, so a refusal or a stop there ends the check before the folder is
// compared. Nothing is printed on standard output until both have gone through.
int check(const CommandLine& command_line, const std::vector<std::string>& zip_names)
{
    const StopSignals stop_signals;
    zipmerge::InstallObserver observer;
    observer.stop_requested = [&] { return stop_signals.received() != 0; };
    std::optional<zipmerge::InstallForecast> forecast;
    try {
        forecast = zipmerge::forecast_install(command_line.folder, zip_names, observer);
    } catch (const std::exception& failure) {
        print_failure(printed_failure_text(failure));
        return exit_failed;
    }
    // No forecast and no exception means that the run was stopped.
    if (!forecast) {
        print_failure("stopped");
        return 128 + stop_signals.received();
    }
    // The comparison below only supplies figures for the printout, so a quiet check ends with the
    // forecast.
    if (command_line.quiet)
        return 0;
    // What is there already: files the installation makes, replaces, or leaves alone.
    std::uint64_t new_files = 0;
    std::uint64_t replaced = 0;
    std::uint64_t already_right = 0;
    // Each file raises exactly one counter. Folders are left out, as the new ones are counted by
    // the forecast. A state other than missing or same, such as different, counts as replaced.
    const auto compared = [&](const zipmerge::ComparedPath& path) {
        if (path.folder)
            return;
        ++(path.state == zipmerge::FoundState::missing ? new_files
           : path.state == zipmerge::FoundState::same  ? already_right
                                                       : replaced);
    };
    // The condition tests whether there is a status, not its value: an empty result means the
    // comparison went through.
    if (const std::optional<int> failed = compare(command_line, zip_names, compared, stop_signals))
        return *failed;
    std::uint64_t bytes = 0;
    std::uint64_t new_folders = 0;
    // The forecast gives bytes and new folders per file system, so their totals are added up here;
    // the total of files comes ready in forecast->files.
    for (const zipmerge::FileSystemWrites& writes : forecast->file_systems) {
        bytes += writes.bytes;
        new_folders += writes.new_folders;
    }
    print_out("Checked %s: nothing refused, nothing written.\n",
                counted(zip_names.size(), "archive", "archives").c_str());
    print_out("Installing would write %s (%s) and make %s in %s:\n",
                counted(forecast->files, "file", "files").c_str(), zipmerge::human_size(bytes).c_str(),
                counted(new_folders, "new folder", "new folders").c_str(), printable_utf8(command_line.folder).c_str());
    const std::filesystem::path folder = command_line.folder;
    for (const zipmerge::FileSystemWrites& writes : forecast->file_systems) {
        // Joining an empty path would end the name in a slash: "lib" / "" gives "lib/".
        const std::filesystem::path where = writes.relative_folder.empty() ? folder : folder / writes.relative_folder;
        const std::string free = writes.space ? zipmerge::human_size(writes.space->free_bytes) + " free"
                                              : "free space unknown";
        print_out("  on the file system of %s: %s (%s), %s; %s\n", printable_utf8(where.string()).c_str(),
                    counted(writes.files, "file", "files").c_str(), zipmerge::human_size(writes.bytes).c_str(),
                    counted(writes.new_folders, "new folder", "new folders").c_str(), free.c_str());
    }
    print_out("  new: %s, replaced: %s, already right: %s\n", grouped(new_files).c_str(), grouped(replaced).c_str(),
              grouped(already_right).c_str());
    print_overlaps(zip_names, *forecast);
    return 0;
}

// What a comparison found wrong, by kind, in the order it was found.
struct Differences {
    std::vector<std::string> lines;     // for standard output: "missing: PATH"
    std::vector<std::string> failures;  // for standard error: why a file couldn't be read
    // These two totals count every path given to add, the right ones too; the counters below count
    // only paths with a difference.
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t missing = 0;
    std::uint64_t different = 0;
    std::uint64_t not_a_file = 0;
    std::uint64_t not_a_folder = 0;
    std::uint64_t unreadable = 0;

    // Only collects, since it runs while the progress line may be on screen; verify prints once
    // the comparison is over. `folder` serves just to name the full path in a read failure.
    void add(const std::string& folder, const zipmerge::ComparedPath& path)
    {
        // Done before the switch, because a path that is right returns from there and must still
        // be in the total.
        ++(path.folder ? folders : files);
        const char* kind = nullptr;
        switch (path.state) {
        // Returns rather than breaks, so that no line is added: any() takes a line as a sign of a
        // difference.
        case zipmerge::FoundState::same: return;
        case zipmerge::FoundState::missing: kind = "missing"; ++missing; break;
        case zipmerge::FoundState::different: kind = "different"; ++different; break;
        case zipmerge::FoundState::not_a_file: kind = "not a file"; ++not_a_file; break;
        case zipmerge::FoundState::not_a_folder: kind = "not a folder"; ++not_a_folder; break;
        case zipmerge::FoundState::unreadable:
            kind = "unreadable";
            ++unreadable;
            // An unreadable path is told twice: by its line among the differences, and here with
            // the reason taken from its errno value.
            failures.push_back("cannot read " + printable_utf8((std::filesystem::path(folder) / path.relative_path).string())
                               + ": " + std::strerror(path.error));
            break;
        }
        // A folder's path ends in '/', so that a script tells it from a file's.
        lines.push_back(kind + std::string(": ") + shell_quoted(path.relative_path + (path.folder ? "/" : "")));
    }
    bool any() const { return !lines.empty(); }
    // "1 missing, 2 different": the kinds found.
    std::string summary() const
    {
        std::string text;
        // A kind with a count of 0 is left out, and a comma goes before every kind but the first.
        // With 1 missing, 0 different and 2 unreadable the text is "1 missing, 2 unreadable".
        const auto add_kind = [&](std::uint64_t count, const char* kind) {
            if (count != 0)
                text += (text.empty() ? "" : ", ") + grouped(count) + " " + kind;
        };
        add_kind(missing, "missing");
        add_kind(different, "different");
        add_kind(not_a_file, "not a file");
        add_kind(not_a_folder, "not a folder");
        add_kind(unreadable, "unreadable");
        return text;
    }
};

int verify(const CommandLine& command_line, const std::vector<std::string>& zip_names)
{
    const StopSignals stop_signals;
    Differences differences;
    const auto compared = [&](const zipmerge::ComparedPath& path) { differences.add(command_line.folder, path); };
    // After a stop or a failure the differences gathered so far are dropped, since a partial list
    // could pass for the whole one.
    if (const std::optional<int> failed = compare(command_line, zip_names, compared, stop_signals))
        return *failed;
    for (const std::string& line : differences.lines)
        print_out("%s\n", line.c_str());
    for (const std::string& failure : differences.failures)
        print_failure(failure);
    // A quiet run leaves out only this summary; the differences and the read failures above are
    // printed either way.
    if (!command_line.quiet) {
        std::string what = counted(differences.files, "file", "files");
        if (differences.folders != 0)
            what += " and " + counted(differences.folders, "folder", "folders");
        print_out("Verified %s of %s in %s: %s\n", what.c_str(), counted(zip_names.size(), "archive", "archives").c_str(),
                  printable_utf8(command_line.folder).c_str(),
                  differences.any() ? differences.summary().c_str() : "all as installing leaves them");
    }
    // An unreadable path has a line as well, so it too makes the status exit_failed.
    return differences.any() ? exit_failed : 0;
}

int install(const CommandLine& command_line, const std::vector<std::string>& zip_names)
{
    const StopSignals stop_signals;
    // A verbose run's file names are its progress: no line is drawn between them.
    ObservedProgress shown(command_line.verbose ? -1 : STDERR_FILENO);
    zipmerge::InstallObserver observer;
    shown.observe(observer);
    // The parser refuses --verbose together with --quiet, so these names never have to be held
    // back.
    if (command_line.verbose)
        observer.file_placed = [](std::string_view relative_path) { print_out("%s\n", printable_utf8(relative_path).c_str()); };
    observer.stop_requested = [&] { return stop_signals.received() != 0; };
    // Declared outside the try block, because the handler below needs it to tell what became of
    // each archive. The observer keeps a pointer to it, so it must also last until the run has
    // ended.
    zipmerge::RunStanding standing;
    observer.standing = &standing;

    try {
        const zipmerge::InstallEnd end = zipmerge::install_archives(command_line.folder, zip_names, observer);
        shown.clear();
        if (end == zipmerge::InstallEnd::stopped) {
            print_failure("stopped; the file being written was discarded");
            print_summary(summary_after_stop(standing));
            return 128 + stop_signals.received();
        }
    } catch (const std::exception& failure) {
        shown.clear();
        print_failure(printed_failure_text(failure));
        print_summary(summary_after_failure(standing, failure));
        return exit_failed;
    }
    // clear() only took the line off the screen. The snapshot still holds the final counts, also
    // after a verbose run, where no line was drawn.
    if (!command_line.quiet)
        print_out("Installed %s (%s, %s) into %s\n", counted(zip_names.size(), "archive", "archives").c_str(),
                    counted(shown.progress().files_done, "file", "files").c_str(),
                    zipmerge::human_size(shown.progress().bytes_done).c_str(), printable_utf8(command_line.folder).c_str());
    return 0;
}

}  // namespace

int run_command_line(const CommandLine& command_line)
{
    std::vector<std::string> zip_names;
    // Covers only the reading of the folder; check, verify and install catch the engine's
    // exceptions themselves.
    try {
        zip_names = archives_to_install(command_line);
    } catch (const std::filesystem::filesystem_error& failure) {
        print_failure("cannot read the folder " + printable_utf8(command_line.folder) + ": " + failure.code().message());
        return exit_failed;
    }
    // Has to come before the test for an empty list: listing a folder without archives prints
    // nothing and returns 0, while the other actions fail on it.
    if (command_line.action == CommandLine::Action::list)
        return list(command_line, zip_names);
    // Comes about only when no archive was named, since a named one makes the list non-empty.
    if (zip_names.empty()) {
        print_failure("no library archives (KR_*.zip) in " + printable_utf8(command_line.folder));
        return exit_failed;
    }
    if (command_line.action == CommandLine::Action::check)
        return check(command_line, zip_names);
    if (command_line.action == CommandLine::Action::verify)
        return verify(command_line, zip_names);
    return install(command_line, zip_names);
}
