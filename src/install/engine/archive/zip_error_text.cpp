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

std::string archive_fault_text(ArchiveFault fault, std::optional<int> system_code)
{
    int code = ZIP_ER_INTERNAL;
    switch (fault) {
    case ArchiveFault::inconsistent: code = ZIP_ER_INCONS; break;
    case ArchiveFault::crc_mismatch: code = ZIP_ER_CRC; break;
    case ArchiveFault::premature_end: code = ZIP_ER_EOF; break;
    case ArchiveFault::read_failed: code = ZIP_ER_READ; break;
    }
    return zip_error_text(code, system_code);
}

}  // namespace zipmerge
