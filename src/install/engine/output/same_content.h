#pragma once

#include "install/engine/output/output_folder.h"

#include <span>

namespace zipmerge {

// Whether the regular file at `target` holds exactly `content` already, read into `scratch`
// (at least content.size() bytes). Only a file whose pages are all in memory is read: reading
// one from the disk costs more than writing it anew, so such a file counts as different.
// Any failure to tell also counts as different.
bool holds_content(const OutputFile& target, std::span<const unsigned char> content,
                   std::span<unsigned char> scratch);

}  // namespace zipmerge
