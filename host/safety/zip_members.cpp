/*
 * Writes and reads ZIP archives through libarchive, one member at a time, hashing the bytes as
 * they pass so that a file is neither read twice nor held whole. When writing, a member's size
 * goes into its header before the data, so the data must match it exactly. When reading, the
 * caller first moves the archive to a member's header, and extraction then consumes that member's
 * data.
 */
#include "safety/zip_members.h"

#include <archive_entry.h>

#include <ctime>
#include <vector>

#include "platform/file_system.h"
#include "safety/sha256_digest.h"

namespace pivoine::commands {

namespace fs = std::filesystem;

namespace {

struct FreeEntry {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
using EntryHandle = std::unique_ptr<archive_entry, FreeEntry>;

// The archive named in the system's own characters: UTF-8 here, UTF-16 on Windows (where a
// narrow name would be read in the system's code page).
[[maybe_unused]] int open_by_name(struct archive* a, const char* name, std::size_t block)
{
    return archive_read_open_filename(a, name, block);
}
[[maybe_unused]] int open_by_name(struct archive* a, const wchar_t* name, std::size_t block)
{
    return archive_read_open_filename_w(a, name, block);
}

EntryHandle regular_entry(const std::string& name, std::uintmax_t size)
{
    EntryHandle entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    // The member carries the moment of saving, not the file's own modification time.
    archive_entry_set_mtime(entry.get(), std::time(nullptr), 0);
    return entry;
}

}  // namespace

Error archive_failure(struct archive* a, const std::string& what)
{
    const char* text = archive_error_string(a);
    // libarchive answers null when it has recorded no error text, and a string must not be built
    // from null.
    return Error{what + ": " + (text ? text : "unknown archive error")};
}

Result<ArchiveHandle> open_zip_writer(int fd)
{
    ArchiveHandle a(archive_write_new());
    if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK || archive_write_open_fd(a.get(), fd) != ARCHIVE_OK)
        return archive_failure(a.get(), "the archive cannot be started");
    // The ZIP's closing directory is written when the archive is closed. Freeing the handle closes
    // it too but drops the result, so a caller that must know the archive is complete calls
    // archive_write_close itself first.
    return a;
}

Result<std::string> add_file_member(struct archive* a, const std::string& name, const fs::path& file,
                                    std::uintmax_t size, std::uint64_t& done, std::uint64_t total,
                                    const Progress& progress)
{
    // Opened before the header is written, so a file that cannot be opened leaves no entry begun
    // in the archive.
    auto opened = open_file(file, FileAccess::read);
    if (!opened)
        return std::move(opened).error();
    FileDescriptor in = std::move(opened).value();
    EntryHandle entry = regular_entry(name, size);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK)
        return archive_failure(a, name);

    Sha256 digest;
    std::vector<char> buffer(zip_block_size);
    std::uintmax_t copied = 0;
    for (;;) {
        auto read = read_some(in.get(), buffer);
        if (!read)
            return Error{utf8_of(file) + ": " + read.error().message};
        const auto got = *read;
        if (got == 0)
            break;
        // A file that grew since it was measured would overflow its entry.
        if (copied + static_cast<std::uintmax_t>(got) > size)
            return Error{utf8_of(file) + " changed while it was being saved"};
        // Both a negative answer and a short write count as failure.
        if (archive_write_data(a, buffer.data(), got) != static_cast<la_ssize_t>(got))
            return archive_failure(a, name);
        digest.update(buffer.data(), static_cast<std::size_t>(got));
        copied += static_cast<std::uintmax_t>(got);
        // `done` belongs to the caller and runs across members: if earlier files brought it to
        // 300, this one counts on from 300.
        done += static_cast<std::uint64_t>(got);
        if (progress)
            progress(done, total);
    }
    // The opposite case, a file that shrank: measured at 100 bytes but ending at 90, it would not
    // fill the size promised in its header.
    if (copied != size)
        return Error{utf8_of(file) + " changed while it was being saved"};
    std::string hex = digest.finish_lower_hex();
    if (hex.empty())
        return Error{"the SHA-256 digest could not be computed"};
    return hex;
}

Result<std::string> add_text_member(struct archive* a, const std::string& name, std::string_view text)
{
    EntryHandle entry = regular_entry(name, text.size());
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK ||
        archive_write_data(a, text.data(), text.size()) != static_cast<la_ssize_t>(text.size()))
        return archive_failure(a, name);
    Sha256 digest;
    digest.update(text.data(), text.size());
    std::string hex = digest.finish_lower_hex();
    if (hex.empty())
        return Error{"the SHA-256 digest could not be computed"};
    return hex;
}

Result<ArchiveHandle> open_zip_reader(const fs::path& archive)
{
    ArchiveHandle a(archive_read_new());
    // Only the ZIP format without an outer compression layer is enabled, so libarchive does not go
    // on to recognise other kinds of archive.
    archive_read_support_format_zip(a.get());
    archive_read_support_filter_none(a.get());
    if (open_by_name(a.get(), archive.c_str(), zip_block_size) != ARCHIVE_OK)
        return archive_failure(a.get(), "the archive cannot be read");
    return a;
}

Result<Extracted> extract_member(struct archive* a, const fs::path& file, std::optional<std::uintmax_t> declared,
                                 std::uintmax_t limit, const std::string& beyond_limit,
                                 const std::string& beyond_declared)
{
    // A failure after this point leaves the partly written file in place; removing it is up to the
    // caller.
    auto opened = open_file(file, FileAccess::create_new);
    if (!opened)
        return std::move(opened).error();
    FileDescriptor out = std::move(opened).value();
    Sha256 digest;
    Extracted extracted;
    std::vector<char> buffer(zip_block_size);
    for (;;) {
        la_ssize_t got = archive_read_data(a, buffer.data(), buffer.size());
        if (got < 0)
            return archive_failure(a, utf8_of(file.filename()));
        if (got == 0)
            break;
        // Checked before writing, so the file never exceeds `limit`. With a limit of 100000, a
        // first block of 65536 bytes is written, and a second full one is refused because it would
        // make 131072.
        if (extracted.size + static_cast<std::uintmax_t>(got) > limit)
            return Error{beyond_limit};
        if (auto failed = write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return Error{utf8_of(file) + ": " + system_error_text(failed)};
        digest.update(buffer.data(), static_cast<std::size_t>(got));
        extracted.size += static_cast<std::uintmax_t>(got);
        // Checked after writing, so the file may pass the declared size by up to one block, still
        // within `limit`. A member shorter than declared is not an error here; the size in the
        // answer shows it.
        if (declared && extracted.size > *declared)
            return Error{beyond_declared};
    }
    // Closed explicitly so that a write error which appears only at the flush is reported, not
    // lost when the descriptor is destroyed.
    if (auto error = out.sync_and_close())
        return Error{utf8_of(file) + ": " + system_error_text(error)};
    extracted.sha256 = digest.finish_lower_hex();
    return extracted;
}

std::optional<std::uintmax_t> declared_size(struct archive_entry* entry)
{
    // A ZIP written as a stream may give a member's size only after its data. A negative size is
    // treated as none, since the cast would turn it into a huge one.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0)
        return static_cast<std::uintmax_t>(archive_entry_size(entry));
    return std::nullopt;
}

}  // namespace pivoine::commands
