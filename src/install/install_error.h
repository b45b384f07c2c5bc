#pragma once

#include <stdexcept>

namespace zipmerge {

// A failure of an installation run; what() is the text the user sees.
class InstallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace zipmerge
