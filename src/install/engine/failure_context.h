#pragma once

#include "install/engine/archive/archive_file.h"
#include "install/engine/base/install_error.h"
#include "install/engine/output/existing_targets.h"

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace zipmerge {

// Runs `step`, and gives a failure in it the archive and, where not empty, the entry it
// happened in: the one place where a run's failures gain their context.
template <typename Step>
auto in_context(const std::string& zip_name, std::string_view entry_name, Step step)
{
    try {
        return step();
    } catch (const FolderNotWritable&) {
        throw;  // the folder's fault, not the archive's or the entry's
    } catch (const ArchiveMissing&) {
        throw;  // names the archive already, and the window tells what to do about it
    } catch (const std::exception& failure) {
        std::vector<InstallError::Part> parts{{zip_name, true}, {": ", false}};
        if (!entry_name.empty()) {
            parts.push_back({std::string(entry_name), true});
            parts.push_back({": ", false});
        }
        InstallError::Cause cause = InstallError::Cause::unspecified;
        if (const auto* install_error = dynamic_cast<const InstallError*>(&failure)) {
            parts.insert(parts.end(), install_error->parts().begin(), install_error->parts().end());
            cause = install_error->cause();
        } else {
            parts.push_back({failure.what(), false});
        }
        throw InstallError(std::move(parts), cause);
    }
}

}  // namespace zipmerge
