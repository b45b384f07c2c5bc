#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A browser's second download of an archive kept beside the first: "KR_Core (1).zip" (Firefox,
// Chrome) or "KR_Core(1).zip" beside "KR_Core.zip". Both install, in name order, so the one
// installed last wins wherever they write the same files, whichever is newer.
struct SecondDownload {
    std::size_t copy = 0;      // the numbered one, by its place in the selection
    std::size_t original = 0;  // the name it numbers
    bool operator==(const SecondDownload&) const = default;
};

// Every numbered name of `zip_names` whose unnumbered name is among them too.
std::vector<SecondDownload> second_downloads(const std::vector<std::string>& zip_names);
