#include "install/engine/archive/zip_entry_reader.h"

#include "install/engine/archive/zip_error_text.h"
#include "install/engine/base/install_error.h"

namespace zipmerge {

ZipEntryReader::ZipEntryReader(ZipArchive& archive, std::uint64_t index)
    : file_(archive.open_entry(index, ZIP_FL_COMPRESSED))
{
}

std::size_t ZipEntryReader::read(void* buffer, std::size_t size)
{
    const zip_int64_t count = zip_fread(file_.get(), buffer, size);
    if (count < 0)
        throw InstallError(zip_file_strerror(file_.get()), InstallError::Cause::damaged_archive);
    return static_cast<std::size_t>(count);
}

void ZipEntryReader::close()
{
    const int code = zip_fclose(file_.release());
    if (code != 0)
        throw InstallError(zip_error_text(code), InstallError::Cause::damaged_archive);
}

}  // namespace zipmerge
