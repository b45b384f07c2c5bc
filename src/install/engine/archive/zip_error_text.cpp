#include "install/engine/archive/zip_error_text.h"

#include <zip.h>

namespace zipmerge {

std::string zip_error_text(int code, std::optional<int> system_code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    if (system_code)
        zip_error_set(&error, code, *system_code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace zipmerge
