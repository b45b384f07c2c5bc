/*
 * Builds the text that tells what became of each selected archive after a run ended early.
 * summary() derives a fate for each archive from the standing, joins neighbours of equal fate into
 * groups, has add_group() word them, and puts the advice last. The two public functions differ
 * only in the advice they pass. Archive names stay parts of their own, marked as names, so that a
 * front end can treat them differently from the words.
 */
#include "shared/run_summary.h"

#include "shared/figures.h"

#include <string>

namespace {

using zipmerge::ArchiveStanding;
using zipmerge::InstallError;
using zipmerge::RunStanding;

enum class Fate { installed_whole, stopped_in, not_started };

// The archive the run was in when it ended is the last one it reached.
Fate fate_of(const RunStanding& standing, std::size_t index)
{
    const ArchiveStanding& archive = standing.archives[index];
    if (!archive.started)
        return Fate::not_started;
    // Relies on archives being started in list order. With started flags true, true, false, the
    // fates are installed whole, stopped in and not started.
    const bool later_reached = index + 1 < standing.archives.size() && standing.archives[index + 1].started;
    return later_reached ? Fate::installed_whole : Fate::stopped_in;
}

// Null when no archive was started.
const ArchiveStanding* stopped_in(const RunStanding& standing)
{
    for (std::size_t index = 0; index < standing.archives.size(); ++index)
        if (fate_of(standing, index) == Fate::stopped_in)
            return &standing.archives[index];
    return nullptr;
}

void add_line(TextParts& parts, std::string words)
{
    parts.push_back({std::move(words) + "\n", false});
}

// Archives of one fate, one line for two or fewer, else the first and the last with how many:
// a box stays short however many archives were selected.
void add_group(TextParts& parts, const RunStanding& standing, std::size_t first, std::size_t end, Fate fate)
{
    const auto& archives = standing.archives;
    // summary() never puts a second archive in such a group, so the first is the only one.
    if (fate == Fate::stopped_in) {
        const ArchiveStanding& archive = archives[first];
        parts.push_back({archive.zip_name, true});
        add_line(parts, ": stopped after " + grouped(archive.written) + " of " + counted(archive.files, "file", "files"));
        return;
    }
    // The words after the archive's name, or the group's, whose files are counted together.
    const auto fate_words = [&](std::size_t from, std::size_t to) {
        // Returns early because files of archives that were never reached aren't worth counting.
        if (fate == Fate::not_started)
            return std::string(": not started");
        std::uint64_t files = 0;
        for (std::size_t index = from; index < to; ++index)
            files += archives[index].files;
        return ": installed whole (" + counted(files, "file", "files") + ")";
    };
    // Up to two archives get a line each, with their own file counts. Three or more share one,
    // such as "KR_A.zip to KR_C.zip, 3 archives: installed whole (1,274 files)", where the files
    // are the sum over the group.
    if (end - first <= 2) {
        for (std::size_t index = first; index < end; ++index) {
            parts.push_back({archives[index].zip_name, true});
            add_line(parts, fate_words(index, index + 1));
        }
        return;
    }
    parts.push_back({archives[first].zip_name, true});
    parts.push_back({" to ", false});
    parts.push_back({archives[end - 1].zip_name, true});
    add_line(parts, ", " + counted(end - first, "archive", "archives") + fate_words(first, end));
}

TextParts summary(const RunStanding& standing, const std::vector<InstallError::Part>& advice)
{
    TextParts parts;
    // The advice is left out here too, as it speaks of files already installed.
    if (!standing.writing_began) {
        add_line(parts, "Nothing was installed.");
        return parts;
    }
    const auto& archives = standing.archives;
    for (std::size_t first = 0; first < archives.size();) {
        const Fate fate = fate_of(standing, first);
        std::size_t end = first + 1;
        // Extends the group while the fate stays the same. Fates whole, whole, whole, stopped, not
        // started give the ranges 0 to 3, 3 to 4 and 4 to 5, with `end` excluded.
        while (end < archives.size() && fate != Fate::stopped_in && fate_of(standing, end) == fate)
            ++end;
        add_group(parts, standing, first, end, fate);
        first = end;
    }
    parts.insert(parts.end(), advice.begin(), advice.end());
    return parts;
}

// Starts with a semicolon because it completes the sentence of each advice.
constexpr const char* files_stay = "; the files already installed stay.\n";

}  // namespace

TextParts summary_after_failure(const RunStanding& standing, const std::exception& failure)
{
    const auto* install_error = dynamic_cast<const InstallError*>(&failure);
    // The failure gives only the cause; which archive to name comes from the standing. If none was
    // started, or the cause is another, the general advice below is used.
    const ArchiveStanding* damaged = install_error && install_error->cause() == InstallError::Cause::damaged_archive
                                         ? stopped_in(standing)
                                         : nullptr;
    if (damaged)
        return summary(standing, {{"Download ", false},
                                  {damaged->zip_name, true},
                                  {std::string(" again, then install again") + files_stay, false}});
    return summary(standing, {{std::string("Once that is put right, install again") + files_stay, false}});
}

TextParts summary_after_stop(const RunStanding& standing)
{
    return summary(standing, {{std::string("Install again to finish") + files_stay, false}});
}
