/*
 * Packs the data folder into a ZIP archive and brings one back. Writing copies the database first,
 * lists that copy with the settings and pictures, streams them into a hidden partial file, and
 * appends a manifest of their digests before the file gets its final name. Restoring unpacks into
 * a staging folder, compares the result with the manifest, and only then hands the folder over for
 * installation. Both directions apply one rule for member names, so a name that is written is also
 * accepted on the way back.
 */
#include "safety/backup_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "safety/data_restore.h"
#include "safety/database_copy.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "core/json.h"
#include "core/logger.h"
#include "core/utf8.h"
#include "safety/sha256_digest.h"
#include "safety/zip_members.h"

namespace pivoine::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_target = "backup";
constexpr std::string_view manifest_format = "pivoine-backup";
constexpr int manifest_version = 1;
// A backup being written rewrites its partial file all the time: one untouched for an hour
// was cut off by a crash or a power cut.
constexpr std::chrono::seconds stale_partial_age = std::chrono::hours(1);
constexpr int max_name_attempts = 100;

// The size is measured while collecting and feeds both the progress total and the manifest, so the
// file must not change before it is archived.
struct Member {
    std::string name;  // inside the archive
    fs::path file;     // on disk
    std::uintmax_t size = 0;
};

bool is_backup_member(const std::string& name);

// Members in archive order, database first. The manifest is absent, as it can only be built once
// the digests exist.
struct Collected {
    std::vector<Member> members;
    // Pictures whose names a restore would refuse (a backslash, bytes that are not UTF-8).
    std::size_t skipped = 0;
};

// The database is read from its copy but named data.sqlite, and it must exist; settings and the
// pictures folder are left out of the list when missing. A failed step of the walk fails the whole
// collection instead of giving a partial list.
Result<Collected> collect_members(const fs::path& data_folder, const fs::path& database_copy)
{
    Collected collected;
    auto& members = collected.members;
    std::error_code error;
    members.push_back({"data.sqlite", database_copy, fs::file_size(database_copy, error)});
    if (error)
        return Error{utf8_of(database_copy) + ": " + system_error_text(error)};
    const fs::path settings = data_folder / "settings.json";
    if (fs::is_regular_file(settings, error))
        members.push_back({"settings.json", settings, fs::file_size(settings, error)});
    const fs::path pictures = data_folder / "pictures";
    if (fs::is_directory(pictures, error)) {
        for (fs::recursive_directory_iterator it(pictures, error), end; !error && it != end; it.increment(error)) {
            // The program writes plain files only; links and hidden files are not its own.
            if (it->is_symlink(error) || utf8_of(it->path().filename()).starts_with('.')) {
                // A skipped folder must not be entered either: a.png inside pictures/.cache has no
                // hidden name itself, so it would get past this test and be counted as an unfit
                // picture.
                if (it->is_directory(error))
                    it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file(error))
                continue;
            std::string name = "pictures/" + generic_utf8_of(it->path().lexically_relative(pictures));
            // Checked as the restore checks it: a backup is only made of what restores.
            if (!is_valid_utf8(name) || !is_backup_member(name)) {
                log_warn(log_target, "a picture is left out of the backup, its name being unfit: " + utf8_of(it->path()));
                ++collected.skipped;
                continue;
            }
            members.push_back({name, it->path(), it->file_size(error)});
        }
        if (error)
            return Error{utf8_of(pictures) + ": " + system_error_text(error)};
    }
    return collected;
}

// The manifest comes last because each digest is known only once its file has been written. It
// does not list itself.
Status write_members(struct archive* a, const std::vector<Member>& members, const Progress& progress)
{
    std::uint64_t total = 0, done = 0;
    for (const auto& member : members)
        total += member.size;
    Json files = Json::array();
    for (const auto& member : members) {
        auto digest = PIVOINE_TRY(add_file_member(a, member.name, member.file, member.size, done, total, progress));
        files.push_back(Json{{"path", member.name}, {"size", member.size}, {"sha256", digest}});
    }
    const std::tm parts = platform::utc_calendar(std::time(nullptr));
    char created[32];
    std::strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%SZ", &parts);
    Json manifest{{"format", std::string(manifest_format)}, {"version", manifest_version}, {"created", created}, {"files", files}};
    PIVOINE_TRY(add_text_member(a, std::string(manifest_name), to_compact_json(manifest)));
    return ok_status();
}

// A member name of a backup: the manifest, the database, the settings, or a picture below
// "pictures/". Anything else (another folder, "..", an absolute path, a hidden name) is refused.
bool is_backup_member(const std::string& name)
{
    if (name == manifest_name || name == "data.sqlite" || name == "settings.json")
        return true;
    if (!name.starts_with("pictures/") || name.ends_with('/'))
        return false;
    // The first 9 characters are "pictures/"; the rest is examined part by part. "class/a.png"
    // passes, while "../a.png" and ".hidden/a.png" fail on the leading dot. A backslash is refused
    // because Windows reads it as a folder separator.
    for (const auto& part : path_from_utf8(name.substr(9))) {
        std::string text = utf8_of(part);
        if (text.empty() || text.starts_with('.') || text.find('\\') != std::string::npos)
            return false;
    }
    return true;
}

// The manifest lists every member in one line of JSON each, some hundred bytes: this leaves
// room for far more pictures than a class ever has, and keeps a crafted one out of memory.
constexpr std::uintmax_t manifest_size_limit = 16ull * 1024 * 1024;

// Compares both ways what was extracted with what the manifest lists. The sizes and digests in
// `members` come from the extraction, so only the manifest is read back here.
Status check_against_manifest(const fs::path& staging, const std::map<std::string, Extracted>& members)
{
    auto found = members.find(std::string(manifest_name));
    if (found == members.end())
        return Error{"the archive has no manifest: it is not a Pivoine backup, or it is incomplete"};
    // Its size was capped on the way in.
    auto text = read_small_file(staging / manifest_name, found->second.size);
    if (!text)
        return Error{"the manifest cannot be read back: " + text.error().message};
    auto parsed = parse_json(*text);
    if (!parsed)
        return Error{"the manifest is damaged"};
    Json manifest = std::move(parsed).value();
    if (!manifest.is_object() || !manifest.contains("format") || manifest["format"] != std::string(manifest_format) ||
        !manifest.contains("files") || !manifest["files"].is_array())
        return Error{"the manifest is not a Pivoine backup's"};
    if (!manifest["version"].is_number_integer() || manifest["version"].get<int>() > manifest_version)
        return Error{"the backup was made by a newer version of Pivoine"};

    std::set<std::string> listed;
    for (const auto& file : manifest["files"]) {
        if (!file.is_object() || !file.contains("path") || !file["path"].is_string() || !file.contains("size") ||
            !file["size"].is_number_unsigned() || !file.contains("sha256") || !file["sha256"].is_string())
            return Error{"the manifest is damaged"};
        std::string path = file["path"].get<std::string>();
        if (!listed.insert(path).second)
            return Error{"the manifest lists " + path + " twice"};
        auto member = members.find(path);
        if (member == members.end())
            return Error{"the archive lacks " + path};
        if (member->second.size != file["size"].get<std::uintmax_t>() || member->second.sha256 != file["sha256"].get<std::string>())
            return Error{"the archive's " + path + " is not the one that was saved (its checksum differs)"};
    }
    // The loop above proved that every listed file was extracted; this proves the reverse. If
    // pictures/a.png was extracted but only data.sqlite is listed, the picture is refused here.
    // The manifest is exempt because it cannot carry its own digest.
    for (const auto& [name, extracted] : members)
        if (name != manifest_name && !listed.contains(name))
            return Error{"the archive holds " + name + ", which its manifest does not list"};
    if (!listed.contains("data.sqlite"))
        return Error{"the archive holds no database"};
    return ok_status();
}

// May return from any step with files half written; extract_backup does the clean-up. A member's
// name, repetition and declared size are tested before its content is extracted.
Status extract_checked(const fs::path& archive, const fs::path& staging, const Progress& progress,
                       std::uintmax_t free_space_floor)
{
    std::error_code error;
    const auto total = fs::file_size(archive, error);
    if (error)
        return Error{utf8_of(archive) + ": " + system_error_text(error)};
    ArchiveHandle a = PIVOINE_TRY(open_zip_reader(archive));
    // create_directory also answers false for a folder that exists, so extraction never mixes its
    // files with older ones. The pictures folder is made even when the backup holds no picture.
    if (!fs::create_directory(staging, error) || !fs::create_directory(staging / "pictures", error))
        return Error{"the restore cannot be prepared: " + system_error_text(error)};

    std::map<std::string, Extracted> members;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return archive_failure(a.get(), "the archive is damaged");
        const char* raw_name = archive_entry_pathname(entry);
        std::string name = raw_name ? raw_name : "";
        // Folders are made as their files need them.
        if (archive_entry_filetype(entry) == AE_IFDIR && is_backup_member(name.ends_with('/') ? name + "x" : name + "/x"))
            continue;
        // A folder entry gets here only when no picture could lie in it: "pictures/2024/" was
        // tried above as "pictures/2024/x" and passed over, while "other/" gives "other/x" and is
        // refused here, as links are.
        if (archive_entry_filetype(entry) != AE_IFREG || !is_backup_member(name))
            return Error{"the archive holds an unexpected member: " + name};
        if (members.contains(name))
            return Error{"the archive holds " + name + " twice"};
        fs::create_directories((staging / path_from_utf8(name)).parent_path(), error);
        if (error)
            return Error{"the restore cannot be prepared: " + system_error_text(error)};
        // An archive must not fill the disk on its way in, whatever its members claim (a
        // member may give no size at all): each is cut off where the reserve would be reached.
        auto space = fs::space(staging, error);
        if (error || space.available <= free_space_floor)
            return Error{"not enough free space to restore " + name};
        // Cannot wrap below zero, as free space at or under the floor has just been refused. With
        // 5000 bytes free and a floor of 2000, this member may take 3000. Worked out anew each
        // time because earlier members have used up space.
        std::uintmax_t limit = space.available - free_space_floor;
        std::string beyond_limit = "not enough free space to restore " + name;
        // The manifest is later read into memory whole, so it gets the smaller of the two limits
        // and a message naming the real cause.
        if (name == manifest_name && manifest_size_limit < limit) {
            limit = manifest_size_limit;
            beyond_limit = "the manifest is larger than a backup's can be";
        }
        std::optional<std::uintmax_t> declared = declared_size(entry);
        // An absent size compares as less than any number and passes; extract_member still
        // receives the limit.
        if (declared > limit)
            return Error{beyond_limit};
        members[name] = PIVOINE_TRY(extract_member(a.get(), staging / path_from_utf8(name), declared, limit, beyond_limit,
                                                   name + " is larger than the archive says"));
        // Counts bytes read from the archive file, not bytes unpacked, so the figure can be
        // compared with `total`, the archive's size on disk.
        if (progress)
            progress(static_cast<std::uint64_t>(archive_filter_bytes(a.get(), -1)), total);
    }
    if (archive_read_close(a.get()) != ARCHIVE_OK)
        return archive_failure(a.get(), "the archive is damaged");
    PIVOINE_TRY(check_against_manifest(staging, members));
    fs::remove(staging / manifest_name, error);
    return ok_status();
}

}  // namespace

// Tries the bare date, then -2, -3 and on: when the plain file and -2 exist, it answers -3. The
// name is not reserved and may be taken before it is used, which is why write_backup renames
// without replacing. A lookup that fails counts as free and ends the loop.
fs::path backup_path_in(const fs::path& folder, Clock::time_point now)
{
    const std::tm parts = platform::local_calendar(Clock::to_time_t(now));
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &parts);
    const std::string base = std::string("Pivoine-sauvegarde-") + date;
    fs::path path = folder / (base + ".zip");
    std::error_code error;
    for (int n = 2; fs::exists(path, error); ++n)
        path = folder / (base + "-" + std::to_string(n) + ".zip");
    return path;
}

Result<WrittenBackup> write_backup(const fs::path& data_folder, const fs::path& archive, const Progress& progress,
                                   const StatementGate& gate)
{
    const fs::path folder = archive.parent_path();
    const fs::path database_copy = data_folder / ".backup-data.sqlite";
    std::error_code error;
    // SQLite's VACUUM INTO refuses a target that already has content, so a copy left by a run that
    // was cut off must go first.
    fs::remove(database_copy, error);
    discard_stale_partials(folder, ".zip", stale_partial_age);
    // Empty until the partial file exists, and emptied again after the rename, so that `cleanup`
    // removes only a file that was really made and is still unfinished.
    fs::path partial;
    auto cleanup = [&] {
        std::error_code ignored;
        fs::remove(database_copy, ignored);
        if (!partial.empty())
            fs::remove(partial, ignored);
    };
    auto failed = [&](Error failure) -> Error {
        cleanup();
        log_error(log_target, "backup to " + utf8_of(archive) + " failed: " + failure.message);
        return failure;
    };

    if (auto copied = copy_database(data_folder / "data.sqlite", database_copy, gate); !copied)
        return failed(std::move(copied).error());
    auto members = collect_members(data_folder, database_copy);
    if (!members)
        return failed(std::move(members).error());

    auto created = create_hidden_partial(folder, utf8_of(archive.filename()));
    if (!created)
        return failed(std::move(created).error());
    partial = *created;
    auto opened_file = open_file(partial, FileAccess::write);
    if (!opened_file)
        return failed(std::move(opened_file).error());
    FileDescriptor out = std::move(opened_file).value();
    {
        // The writer sends its output through `out`, so this block ends the writer's life before
        // the descriptor is flushed and closed.
        auto opened = open_zip_writer(out.get());
        if (!opened)
            return failed(std::move(opened).error());
        ArchiveHandle a = std::move(opened).value();
        if (auto written = write_members(a.get(), members->members, progress); !written)
            return failed(std::move(written).error());
        // Closing writes the ZIP's central directory, which readers need to find the members, so a
        // failure here counts like a failed write.
        if (archive_write_close(a.get()) != ARCHIVE_OK)
            return failed(archive_failure(a.get(), "the archive cannot be finished"));
    }
    // Flushed before the rename: otherwise a power cut could leave the final name on a file whose
    // content never reached the disk.
    if (auto synced = out.sync_and_close())
        return failed(Error{utf8_of(partial) + ": " + system_error_text(synced)});
    // A file that took the name meanwhile is never replaced: the archive takes the next one.
    fs::path named = archive;
    // Only a taken name leads to another try, up to 101 renames in all; other errors end at once.
    // If mine.zip exists, the next try uses the dated name from backup_path_in, so the result can
    // differ wholly from the name asked for.
    for (int attempt = 0;; ++attempt) {
        auto renamed = rename_without_replacing(partial, named);
        if (!renamed)
            break;
        if (renamed != std::errc::file_exists || attempt == max_name_attempts)
            return failed(Error{utf8_of(named) + ": " + system_error_text(renamed)});
        named = backup_path_in(folder);
    }
    partial.clear();
    if (auto synced = sync_folder(folder))
        log_warn(log_target, "the backup's folder could not be flushed: " + system_error_text(synced));
    fs::remove(database_copy, error);
    log_info(log_target, "backup written to " + utf8_of(named));
    return WrittenBackup{named, members->skipped};
}

// Whatever step failed, staging is removed with all it holds. A folder that was there before the
// call would go too, so callers must pass a path that is free.
Status extract_backup(const fs::path& archive, const fs::path& staging, const Progress& progress,
                      std::uintmax_t free_space_floor)
{
    auto extracted = extract_checked(archive, staging, progress, free_space_floor);
    if (!extracted) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    }
    return extracted;
}

// Works through a staging folder, so the current data is untouched until the archive has passed
// its checks. Only a refusal by extract_backup gets the damaged-archive prefix; an installation
// failure comes back as it is, so callers can tell the two apart.
Status restore_backup(const fs::path& data_folder, const fs::path& archive, const ReleaseFolder& release_folder,
                      const Progress& progress, const SnapshotOptions& options)
{
    const fs::path staged = data_folder / staging_folder_name;
    std::error_code ignored;
    fs::remove_all(staged, ignored);
    if (auto extracted = extract_backup(archive, staged, progress, options.free_space_floor); !extracted) {
        log_error(log_target, "the backup " + utf8_of(archive) + " was refused: " + extracted.error().message);
        return Error{std::string(damaged_archive_prefix) + extracted.error().message};
    }
    auto installed = install_staged_data(data_folder, staged, release_folder, options);
    // Clears what installing did not move out, including the previous database it may have kept
    // there.
    fs::remove_all(staged, ignored);
    if (!installed)
        log_error(log_target, "restore of " + utf8_of(archive) + " failed: " + installed.error().message);
    return installed;
}

}  // namespace pivoine::commands
