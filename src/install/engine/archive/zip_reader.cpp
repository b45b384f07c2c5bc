#include "install/engine/archive/zip_reader.h"

#include "install/engine/archive/archive_file.h"
#include "install/engine/archive/archive_file_source.h"
#include "install/engine/archive/central_directory_check.h"
#include "install/engine/archive/entry_name_encoding.h"
#include "install/engine/base/install_error.h"

#include <cstring>
#include <string>

namespace zipmerge {

std::string zip_error_text(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

ZipArchive::ZipArchive(const std::filesystem::path& path) : file_(std::make_unique<ArchiveFile>(path))
{
    zip_source_t* source = open_archive_file_source(*file_);
    zip_error_t error;
    zip_error_init(&error);
    archive_.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive_) {
        zip_source_free(source);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw InstallError(text);
    }
    zip_error_fini(&error);
    names_with_nul_ = check_central_directory(*file_, archive_.get()).names_with_nul;
}

ZipArchive::~ZipArchive() = default;
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;

std::uint64_t ZipArchive::entry_count() const
{
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    if (count < 0)
        throw InstallError(zip_strerror(archive_.get()));
    return static_cast<std::uint64_t>(count);
}

const char* ZipArchive::entry_name(std::uint64_t index, zip_flags_t encoding) const
{
    const char* name = zip_get_name(archive_.get(), index, encoding);
    if (!name)
        throw InstallError(zip_strerror(archive_.get()));
    if (encoding != ZIP_FL_ENC_STRICT)
        return name;
    // libzip decodes every unflagged name as code page 437; where that changed the bytes,
    // the host that made the entry may say they were UTF-8 all along.
    const char* stored = zip_get_name(archive_.get(), index, ZIP_FL_ENC_RAW);
    if (!stored)
        throw InstallError(zip_strerror(archive_.get()));
    if (std::strcmp(stored, name) != 0 && unflagged_name_is_utf8(made_on(index), stored))
        return stored;
    return name;
}

std::uint8_t ZipArchive::made_on(std::uint64_t index) const
{
    std::uint8_t host = 0;
    std::uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_.get(), index, 0, &host, &attributes) != 0)
        throw InstallError(zip_strerror(archive_.get()));
    return host;
}

zip_stat_t ZipArchive::entry_stat(std::uint64_t index) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), index, 0, &stat) != 0)
        throw InstallError(zip_strerror(archive_.get()));
    return stat;
}

ZipEntryReader::ZipEntryReader(const ZipArchive& archive, std::uint64_t index, zip_flags_t flags)
    : file_(zip_fopen_index(archive.handle(), index, flags))
{
    if (!file_)
        throw InstallError(zip_strerror(archive.handle()));
}

std::size_t ZipEntryReader::read(void* buffer, std::size_t size)
{
    const zip_int64_t count = zip_fread(file_.get(), buffer, size);
    if (count < 0)
        throw InstallError(zip_file_strerror(file_.get()));
    return static_cast<std::size_t>(count);
}

void ZipEntryReader::read_exactly(void* buffer, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const std::size_t count = read(bytes, size);
        if (count == 0)
            throw InstallError(zip_error_text(ZIP_ER_EOF));
        bytes += count;
        size -= count;
    }
}

void ZipEntryReader::close()
{
    const int code = zip_fclose(file_.release());
    if (code != 0)
        throw InstallError(zip_error_text(code));
}

}  // namespace zipmerge
