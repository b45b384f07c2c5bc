#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace zipmerge {

// A failure of an installation run; what() is the whole text the user sees. The text is
// kept in parts, so a display can tell the program's or the system's own words from names
// that come from outside (an archive's file name, an entry's name, a path), which it may
// have to shorten or make printable.
class InstallError : public std::runtime_error {
public:
    struct Part {
        std::string text;
        bool is_name = false;
    };

    explicit InstallError(const std::string& words) : InstallError(std::vector<Part>{{words, false}}) {}
    explicit InstallError(std::vector<Part> parts) : std::runtime_error(joined(parts)), parts_(std::move(parts)) {}

    const std::vector<Part>& parts() const { return parts_; }

private:
    static std::string joined(const std::vector<Part>& parts)
    {
        std::string text;
        for (const Part& part : parts)
            text += part.text;
        return text;
    }

    std::vector<Part> parts_;
};

}  // namespace zipmerge
