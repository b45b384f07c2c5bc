#include "install/engine/archive/zip_archive.h"

#include "install/engine/archive/archive_bounds.h"
#include "install/engine/archive/archive_file.h"
#include "install/engine/archive/archive_file_source.h"
#include "install/engine/archive/directory_walk.h"
#include "install/engine/archive/entry_name_encoding.h"
#include "install/engine/archive/incomplete_download.h"
#include "install/engine/archive/open_failure.h"
#include "install/engine/archive/read_interrupt.h"
#include "install/engine/archive/read_recorder.h"
#include "install/engine/archive/refusals.h"
#include "install/engine/archive/zip_error_text.h"
#include "install/engine/base/install_error.h"

#include <zip.h>

#include <cstring>
#include <string>

namespace zipmerge {
namespace {

// What libzip may read to open an archive. Once, its directory and tail; where the tail holds
// several end records it reads the directory and every local header again for each (to pick
// the most consistent), which a comment of thousands of copies turns into minutes. No archive
// an archiver writes comes near this; one that goes over it is refused as read more than one way.
std::uint64_t open_read_budget(std::uint64_t file_size)
{
    return 8 * file_size + (16u << 20);
}

// Opening an entry's raw bytes reads its local header whatever its method or encryption.
constexpr zip_flags_t raw_entry = ZIP_FL_COMPRESSED | ZIP_FL_ENCRYPTED;

zip_stat_t stat_of(zip_t* archive, std::uint64_t index)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0)
        throw InstallError(zip_strerror(archive));
    return stat;
}

bool starts_with_local_header(const ArchiveFile& file)
{
    char bytes[4];
    return file.read_at(0, bytes, sizeof bytes) && std::memcmp(bytes, "PK\x03\x04", 4) == 0;
}

}  // namespace

void ZipFileClose::operator()(zip_file* file) const
{
    zip_fclose(file);
}

void ZipArchive::Discard::operator()(zip* archive) const
{
    zip_discard(archive);
}

ZipArchive::ZipArchive(const std::filesystem::path& path, Checkpoint& checkpoint)
    : file_(std::make_unique<ArchiveFile>(path)),
      recorder_(std::make_unique<ReadRecorder>()),
      interrupt_(std::make_unique<ReadInterrupt>())
{
    std::optional<OpenFailure> failure = open_from(0, checkpoint);
    const std::optional<ArchiveBounds> in_tail = archive_in_tail(*file_);
    const bool placed_further_on = in_tail && in_tail->start > 0;
    if (!failure && placed_further_on)
        refuse_directory();  // one archive from the first byte, another where the end record places it
    if (failure) {
        // A file that starts with a local header is an archive from its first byte: an archive
        // placed further on is one stored inside it, the file cut short before its own end.
        if (placed_further_on && starts_with_local_header(*file_))
            throw InstallError(cut_short_text);
        if (placed_further_on && in_tail->end <= file_->size())
            failure = open_from(in_tail->start, checkpoint);
        if (failure)
            refuse_unopened(*file_, failure->code, failure->text, in_tail);
    }
    // Every later read fails once a stop was asked, even should libzip have got by without one.
    if (interrupt_->fired())
        throw RunStopped{};
    if (interrupt_->over_budget() || !recorder_->kept().consistent())
        refuse_directory();
}

std::optional<ZipArchive::OpenFailure> ZipArchive::open_from(std::uint64_t start, Checkpoint& checkpoint)
{
    start_ = start;
    recorder_->kept().clear();
    zip_source_t* source = open_archive_file_source(*file_, start, *recorder_, *interrupt_);
    zip_error_t error;
    zip_error_init(&error);
    recorder_->keep_bytes();
    interrupt_->arm(checkpoint, open_read_budget(file_->size()));
    archive_.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
    interrupt_->disarm();
    recorder_->stop();
    if (archive_) {
        zip_error_fini(&error);
        return std::nullopt;
    }
    zip_source_free(source);
    const int code = zip_error_code_zip(&error);
    OpenFailure failure{code, zip_error_text(code, zip_error_code_system(&error))};
    zip_error_fini(&error);
    if (interrupt_->fired())
        throw RunStopped{};
    if (interrupt_->over_budget())
        refuse_directory();
    return failure;
}

ZipArchive::~ZipArchive() = default;
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;

const ArchiveCheck& ZipArchive::check_entries(Checkpoint& checkpoint, const ArchiveCheck* earlier)
{
    ReadDigest directory_read = recorder_->kept().digest(file_->size());
    directory_read.archive_start = start_;
    if (earlier && earlier->directory_read == directory_read)
        check_again(*earlier, checkpoint);
    else
        check_every_entry(checkpoint);
    check_.directory_read = directory_read;
    recorder_->kept().clear();
    return check_;
}

DirectoryEntry ZipArchive::directory_entry(std::uint64_t index) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), index, ZIP_FL_ENC_RAW, &stat) != 0)
        throw InstallError(zip_strerror(archive_.get()));
    // The CRC-32 is stated whether or not libzip calls it valid (AES leaves it out).
    constexpr zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if ((stat.valid & needed) != needed)
        refuse_directory();
    return {stat.name, DirectoryEntry::no_offset, stat.comp_method, stat.crc, stat.size, stat.comp_size};
}

std::uint64_t ZipArchive::header_offset_of_empty_entry(std::uint64_t index)
{
    constexpr std::uint64_t lengths_at = 26;  // in the local header: name and extra field lengths
    recorder_->watch_entry_open();
    const zip_int16_t fields = zip_file_extra_fields_count(archive_.get(), index, ZIP_FL_LOCAL);
    recorder_->stop();
    const EntryOpenReads& reads = recorder_->watched();
    if (fields < 0 || reads.count == 0 || reads.length != 4 || reads.offset < lengths_at)
        return DirectoryEntry::no_offset;
    return reads.offset - lengths_at;
}

void ZipArchive::check_again(const ArchiveCheck& earlier, Checkpoint& checkpoint)
{
    const std::uint64_t count = entry_count();
    if (count != earlier.local_offsets.size() || count != earlier.header_offsets.size())
        refuse_directory();
    std::vector<DirectoryEntry> entries(count);
    for (std::uint64_t index = 0; index < count; ++index) {
        checkpoint.pass();
        entries[index] = directory_entry(index);
        entries[index].local_offset = earlier.header_offsets[index];
    }
    check_.local_offsets = earlier.local_offsets;
    check_.header_offsets = earlier.header_offsets;
    check_.names_with_nul = names_holding_nul(recorder_->kept(), entries, checkpoint);
}

void ZipArchive::check_every_entry(Checkpoint& checkpoint)
{
    const std::uint64_t count = entry_count();
    std::vector<DirectoryEntry> entries(count);
    std::vector<ByteRange> ranges;
    ranges.reserve(count);
    check_.local_offsets.assign(count, DirectoryEntry::no_offset);
    check_.header_offsets.assign(count, DirectoryEntry::no_offset);
    for (std::uint64_t index = 0; index < count; ++index) {
        checkpoint.pass();
        entries[index] = directory_entry(index);

        recorder_->watch_entry_open();
        const ZipFilePointer file(zip_fopen_index(archive_.get(), index, raw_entry));
        recorder_->stop();
        // An entry libzip can't open has no data it could read: refused here, before anything
        // of the selection is written, rather than when the extracting pass reaches it.
        if (!file)
            throw InstallError({{entry_name(index), true},
                                {std::string(": its data can't be read: ") + zip_strerror(archive_.get()), false}});
        if (const auto observed = observed_entry(recorder_->watched(), entries[index].compressed_size)) {
            ranges.push_back(observed->range);
            check_.local_offsets[index] = observed->range.begin;
            check_.header_offsets[index] = observed->range.begin;
        } else {
            check_.header_offsets[index] = header_offset_of_empty_entry(index);
        }
        entries[index].local_offset = check_.header_offsets[index];
    }
    refuse_overlaps(std::move(ranges));
    check_.names_with_nul = names_holding_nul(recorder_->kept(), entries, checkpoint);
}

std::uint64_t ZipArchive::entry_count() const
{
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    if (count < 0)
        throw InstallError(zip_strerror(archive_.get()));
    return static_cast<std::uint64_t>(count);
}

const char* ZipArchive::entry_name(std::uint64_t index) const
{
    const char* name = zip_get_name(archive_.get(), index, ZIP_FL_ENC_STRICT);
    if (!name)
        throw InstallError(zip_strerror(archive_.get()));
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

EntryDescription ZipArchive::describe_entry(std::uint64_t index) const
{
    const zip_stat_t stat = stat_of(archive_.get(), index);
    EntryDescription entry;
    if (stat.valid & ZIP_STAT_SIZE)
        entry.size = stat.size;
    if (stat.valid & ZIP_STAT_CRC)
        entry.crc = stat.crc;
    if (stat.valid & ZIP_STAT_COMP_METHOD)
        entry.method = stat.comp_method;
    entry.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
    return entry;
}

ZipArchive::OpenedEntry ZipArchive::open_watched(std::uint64_t index)
{
    const zip_stat_t stat = stat_of(archive_.get(), index);
    if (!(stat.valid & ZIP_STAT_COMP_SIZE))
        refuse_unknown_data_place();
    recorder_->watch_entry_open();
    OpenedEntry opened{ZipFilePointer(zip_fopen_index(archive_.get(), index, ZIP_FL_COMPRESSED)), {}};
    recorder_->stop();
    if (!opened.file)
        throw InstallError(zip_strerror(archive_.get()));
    const auto observed = observed_entry(recorder_->watched(), stat.comp_size);
    // Found elsewhere than in the counting pass: the file changed between the passes.
    const std::uint64_t seen_at = observed ? observed->range.begin : DirectoryEntry::no_offset;
    if (index >= check_.local_offsets.size() || check_.local_offsets[index] != seen_at)
        refuse_directory();
    if (observed) {
        opened_.add(observed->range);
        opened.data = {start_ + observed->data_begin, stat.comp_size};
    }
    return opened;
}

ZipFilePointer ZipArchive::open_entry(std::uint64_t index)
{
    return open_watched(index).file;
}

StoredBytes ZipArchive::locate_stored_bytes(std::uint64_t index)
{
    return open_watched(index).data;
}

}  // namespace zipmerge
