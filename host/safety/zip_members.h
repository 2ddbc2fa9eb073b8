#pragma once
// The pieces of a ZIP archive that the backups and the notebook files share: members written
// with their SHA-256 on the way, and members extracted with a cap on what they may write,
// whatever size they claim.
#include <archive.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pivoine::commands {

struct FreeArchive {
    void operator()(struct archive* a) const { archive_free(a); }
};
using ArchiveHandle = std::unique_ptr<struct archive, FreeArchive>;

// Bytes done out of bytes in all; called often, from the thread doing the work.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The reading and writing block of both kinds of archive.
inline constexpr std::size_t zip_block_size = 1 << 16;

// "{what}: {libarchive's text}".
Error archive_failure(struct archive* a, const std::string& what);

// A writer of ZIP archives into an open file descriptor, or the failure to start one.
Result<ArchiveHandle> open_zip_writer(int fd);

// Streams the regular file `file` (never through a link) of `size` bytes into the archive as
// `name` and answers its SHA-256. `done` counts the bytes written so far out of `total`.
Result<std::string> add_file_member(struct archive* a, const std::string& name, const std::filesystem::path& file,
                                    std::uintmax_t size, std::uint64_t& done, std::uint64_t total,
                                    const Progress& progress);

// Writes `text` into the archive as `name` and answers its SHA-256.
Result<std::string> add_text_member(struct archive* a, const std::string& name, std::string_view text);

// A reader of ZIP archives (nothing else) on `archive`.
Result<ArchiveHandle> open_zip_reader(const std::filesystem::path& archive);

struct Extracted {
    std::uintmax_t size = 0;
    std::string sha256;
};

// Writes the current member of `a` into the new file `file` (never through a link) and
// answers its size and SHA-256. `declared` is the size the archive gives for the member, or
// nothing when it gives none; `limit` how much may be written whatever it claims. A member
// beyond `limit` fails with `beyond_limit`, one beyond `declared` with `beyond_declared`.
Result<Extracted> extract_member(struct archive* a, const std::filesystem::path& file,
                                 std::optional<std::uintmax_t> declared, std::uintmax_t limit,
                                 const std::string& beyond_limit, const std::string& beyond_declared);

// The size the entry gives for its member, if it gives one.
std::optional<std::uintmax_t> declared_size(struct archive_entry* entry);

}  // namespace pivoine::commands
