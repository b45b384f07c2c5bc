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

    // What the user can do about it, where the failure tells: an archive whose data is
    // damaged or cut short is downloaded again.
    enum class Cause { unspecified, damaged_archive };

    explicit InstallError(const std::string& words, Cause cause = Cause::unspecified)
        : InstallError(std::vector<Part>{{words, false}}, cause)
    {
    }
    explicit InstallError(std::vector<Part> parts, Cause cause = Cause::unspecified)
        : std::runtime_error(joined(parts)), parts_(std::move(parts)), cause_(cause)
    {
    }

    const std::vector<Part>& parts() const { return parts_; }
    Cause cause() const { return cause_; }

private:
    static std::string joined(const std::vector<Part>& parts)
    {
        std::string text;
        for (const Part& part : parts)
            text += part.text;
        return text;
    }

    std::vector<Part> parts_;
    Cause cause_;
};

}  // namespace zipmerge
