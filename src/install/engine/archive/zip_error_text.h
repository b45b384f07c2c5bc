#pragma once

#include <optional>
#include <string>

namespace zipmerge {

// libzip's text for an error code, as it words it: with the system's error `system_code`
// where libzip's code carries one, or without it, libzip taking errno for a code that
// carries one.
std::string zip_error_text(int code, std::optional<int> system_code = std::nullopt);

}  // namespace zipmerge
