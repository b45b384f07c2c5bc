#pragma once

#include <cstdint>
#include <string_view>

namespace zipmerge {

// Whether `bytes` are well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Whether a name stored without the UTF-8 flag is read as UTF-8 rather than as code page 437.
// Unix and macOS archivers (Info-ZIP's zip in a UTF-8 locale, macOS's Archive Utility) store
// names in the system's encoding, which is UTF-8, without setting the flag; DOS and Windows
// tools store code page 437. `made_on` is the host of the entry's "version made by".
// Bytes that aren't valid UTF-8 stay code page 437 whatever the host.
bool unflagged_name_is_utf8(std::uint8_t made_on, std::string_view stored_name);

}  // namespace zipmerge
