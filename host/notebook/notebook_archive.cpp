#include "notebook/notebook_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cctype>
#include <charconv>
#include <ctime>
#include <map>
#include <set>

#include "core/app_config.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "core/logger.h"
#include "core/utf8.h"
#include "safety/zip_members.h"

namespace pivoine::notebook {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_target = "notebook";
constexpr std::string_view manifest_name = "manifest.json";
constexpr std::string_view pictures_prefix = "pictures/photo-";
// A notebook being written rewrites its partial file all the time: one untouched for an hour
// was cut off by a crash.
constexpr std::chrono::seconds stale_partial_age = std::chrono::hours(1);

// A number from 1 to `max` written without leading zero.
bool is_count(std::string_view digits, int max)
{
    if (digits.empty() || digits.size() > 5 || digits.front() == '0')
        return false;
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size() && value >= 1 && value <= max;
}

bool is_picture_extension(std::string_view extension)
{
    return extension == "jpg" || extension == "jpeg" || extension == "png";
}

int year_number(std::string_view name)
{
    // "year-N.json"
    std::string_view digits = name.substr(5, name.size() - 10);
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

std::string utc_now()
{
    const std::tm parts = platform::utc_calendar(std::time(nullptr));
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Why a file is refused, as the teacher reads it: she knows the file she chose, not what
// lies inside it, so the cause (a member's name, the archive library's text) goes to the log.
enum class Refusal { unreadable, not_a_notebook, damaged, too_large, newer_version, too_many_years, no_space, not_prepared };

std::string refusal_text(const fs::path& archive, Refusal why)
{
    std::string text = "Le fichier « " + utf8_of(archive.filename()) + " » n'a pas été importé. ";
    switch (why) {
    case Refusal::unreadable:
        return text + "Il ne peut pas être lu : vérifiez qu'il est toujours là, puis recommencez.";
    case Refusal::not_a_notebook:
        return text + "Ce fichier n'est pas un carnet Pivoine.";
    case Refusal::damaged:
        return text + "Ce carnet est abîmé ou incomplet : demandez à la personne qui vous l'a transmis de l'exporter à nouveau.";
    case Refusal::too_large:
        return text + "Il est bien plus gros qu'un carnet Pivoine ne peut l'être.";
    case Refusal::newer_version:
        return text + "Il a été écrit par une version plus récente de Pivoine : installez la dernière version de Pivoine pour l'importer.";
    case Refusal::too_many_years:
        return text + "Il contient trop d'années scolaires : avec celle de votre classe, un élève ne peut pas en avoir plus de " +
               std::to_string(max_years) + ".";
    case Refusal::no_space:
        return text + "Il n'y a plus assez de place sur le disque pour l'importer : libérez de la place, puis recommencez.";
    case Refusal::not_prepared:
        return text + "L'import n'a pas pu être préparé dans le dossier des données.";
    }
    return text;
}

struct Member {
    std::string name;
    fs::path file;  // where it was extracted
    commands::Extracted extracted;
};

// The values and keys of a document, as a bounded parse counts them.
std::size_t count_values(const Json& value)
{
    std::size_t count = 1;
    if (value.is_object())
        for (const auto& member : value.items())
            count += 1 + count_values(member.value());
    else if (value.is_array())
        for (const auto& element : value)
            count += count_values(element);
    return count;
}

// A year with the members the format knows only: what else a file holds is not sent on.
// Their types are the page's to check; a skill that is not an object stays a null it refuses.
Json known_year(Json year)
{
    Json kept = Json::object();
    for (const char* key : {"classroom", "startYear", "pupil", "evaluation", "synthesis"})
        if (auto found = year.find(key); found != year.end())
            kept[key] = std::move(*found);
    auto skills = year.find("skills");
    if (skills == year.end())
        return kept;
    if (!skills->is_array()) {
        kept["skills"] = std::move(*skills);
        return kept;
    }
    Json list = Json::array();
    for (auto& skill : *skills) {
        if (!skill.is_object()) {
            list.push_back(nullptr);
            continue;
        }
        Json row = Json::object();
        for (const char* key : {"id", "parent", "title", "depth", "data"})
            if (auto found = skill.find(key); found != skill.end())
                row[key] = std::move(*found);
        list.push_back(std::move(row));
    }
    kept["skills"] = std::move(list);
    return kept;
}

// The manifest's members the page may read, scalars only.
Json known_manifest(const Json& manifest)
{
    Json kept = Json::object();
    for (const char* key : {"format", "version", "program", "notebook", "pupil", "years", "created"})
        if (auto found = manifest.find(key); found != manifest.end() && found->is_primitive())
            kept[key] = *found;
    return kept;
}

Result<Read> read_checked(const fs::path& archive, const fs::path& staging, const Limits& limits)
{
    auto refuse = [&](Refusal why, const std::string& cause) {
        log_warn(log_target, "the notebook " + utf8_of(archive) + " was refused: " + cause);
        return Error{refusal_text(archive, why)};
    };
    std::error_code error;
    if (!fs::is_regular_file(archive, error))
        return refuse(Refusal::unreadable, error ? system_error_text(error) : "not a regular file");
    const auto archive_size = fs::file_size(archive, error);
    if (error)
        return refuse(Refusal::unreadable, system_error_text(error));
    if (archive_size > limits.archive)
        return refuse(Refusal::too_large, std::to_string(archive_size) + " bytes");
    auto opened = commands::open_zip_reader(archive);
    if (!opened)
        return refuse(Refusal::not_a_notebook, opened.error().message);
    commands::ArchiveHandle a = std::move(opened).value();
    // The staging folder may have been made empty by the caller, under a unique name.
    fs::create_directories(staging / "pictures", error);
    if (error)
        return refuse(Refusal::not_prepared, utf8_of(staging) + ": " + system_error_text(error));

    std::map<std::string, Member> members;
    std::uintmax_t total = 0;
    std::uintmax_t years_size = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return refuse(members.empty() ? Refusal::not_a_notebook : Refusal::damaged,
                          commands::archive_failure(a.get(), "a member's header").message);
        const char* raw_name = archive_entry_pathname(entry);
        std::string name = raw_name ? raw_name : "";
        const std::string shown = is_valid_utf8(name) ? name : "?";
        if (archive_entry_filetype(entry) != AE_IFREG || !is_notebook_member(name))
            return refuse(Refusal::not_a_notebook, "a member no notebook holds: " + shown);
        if (members.contains(name))
            return refuse(Refusal::damaged, "a member twice: " + name);
        if (members.size() >= 1 + max_years + max_pictures)
            return refuse(Refusal::too_large, "too many members");

        const bool year = name.starts_with("year-");
        std::uintmax_t cap = name == manifest_name ? limits.manifest : year ? limits.years - std::min(limits.years, years_size) : limits.picture;
        if (total >= limits.total)
            return refuse(Refusal::too_large, "the members weigh more than " + std::to_string(limits.total) + " bytes");
        cap = std::min(cap, limits.total - total);
        bool space_bound = false;
        auto space = fs::space(staging, error);
        if (error || space.available <= limits.free_space_floor)
            return refuse(Refusal::no_space, error ? system_error_text(error) : "the disk is nearly full");
        if (space.available - limits.free_space_floor < cap) {
            cap = space.available - limits.free_space_floor;
            space_bound = true;
        }
        auto declared = commands::declared_size(entry);
        const std::string too_large = name + " is beyond " + std::to_string(cap) + " bytes";
        if (declared && *declared > cap)
            return refuse(space_bound ? Refusal::no_space : Refusal::too_large, too_large + " (declared)");

        fs::path file;
        if (name.starts_with("pictures/")) {
            // A fresh name of the data folder's kind, so the photo can move in as it is.
            file = staging / "pictures" / path_from_utf8(platform::random_uuid() + utf8_of(path_from_utf8(name).extension()));
        } else {
            file = staging / path_from_utf8(name);
        }
        const std::string beyond_declared = name + " is larger than the archive says";
        auto extracted = commands::extract_member(a.get(), file, declared, cap, too_large, beyond_declared);
        if (!extracted) {
            const std::string& cause = extracted.error().message;
            if (cause == too_large)
                return refuse(space_bound ? Refusal::no_space : Refusal::too_large, cause);
            if (cause == beyond_declared)
                return refuse(Refusal::damaged, cause);
            // A failure to write the member names the staged file; one to read it, the member.
            if (cause.starts_with(utf8_of(file) + ": "))
                return refuse(fs::space(staging, error).available <= limits.free_space_floor ? Refusal::no_space : Refusal::not_prepared, cause);
            return refuse(Refusal::damaged, cause);
        }
        total += extracted->size;
        if (year)
            years_size += extracted->size;
        members[name] = Member{name, file, *extracted};
    }
    if (archive_read_close(a.get()) != ARCHIVE_OK)
        return refuse(Refusal::damaged, commands::archive_failure(a.get(), "the archive's end").message);

    auto found = members.find(std::string(manifest_name));
    if (found == members.end())
        return refuse(Refusal::not_a_notebook, "no manifest");
    auto manifest_text = read_small_file(found->second.file, found->second.extracted.size);
    if (!manifest_text)
        return refuse(Refusal::not_prepared, manifest_text.error().message);
    // Its list of files has seven values per member, and members are capped.
    JsonBudget manifest_budget{16 * (2 + max_years + max_pictures)};
    auto parsed = parse_json_bounded(*manifest_text, manifest_budget, 16);
    if (manifest_budget.exceeded)
        return refuse(Refusal::too_large, "the manifest holds too many values");
    if (!parsed || !parsed->is_object())
        return refuse(Refusal::damaged, "the manifest is not a JSON object");
    Json manifest = std::move(parsed).value();
    if (!manifest.contains("format") || manifest["format"] != std::string(format_name))
        return refuse(Refusal::not_a_notebook, "the manifest's format is not " + std::string(format_name));
    if (!manifest.contains("version") || !manifest["version"].is_number_integer())
        return refuse(Refusal::damaged, "the manifest has no version");
    if (manifest["version"].get<std::int64_t>() > format_version)
        return refuse(Refusal::newer_version, "version " + std::to_string(manifest["version"].get<std::int64_t>()));
    if (!manifest.contains("files") || !manifest["files"].is_array() || !manifest.contains("notebook") ||
        !manifest["notebook"].is_string() || manifest["notebook"].get<std::string>().empty() ||
        manifest["notebook"].get<std::string>().size() > 64)
        return refuse(Refusal::damaged, "the manifest lacks its files or its identifier");

    std::set<std::string> listed;
    for (const auto& file : manifest["files"]) {
        if (!file.is_object() || !file.contains("path") || !file["path"].is_string() || !file.contains("size") ||
            !file["size"].is_number_unsigned() || !file.contains("sha256") || !file["sha256"].is_string())
            return refuse(Refusal::damaged, "a file of the manifest is not {path, size, sha256}");
        std::string path = file["path"].get<std::string>();
        if (path == manifest_name || !listed.insert(path).second)
            return refuse(Refusal::damaged, "the manifest lists a file twice, or itself");
        auto member = members.find(path);
        if (member == members.end())
            return refuse(Refusal::damaged, "missing: " + (is_notebook_member(path) ? path : std::string("?")));
        if (member->second.extracted.size != file["size"].get<std::uintmax_t>() ||
            member->second.extracted.sha256 != file["sha256"].get<std::string>())
            return refuse(Refusal::damaged, "the checksum of " + path + " does not match");
    }
    for (const auto& [name, member] : members)
        if (name != manifest_name && !listed.contains(name))
            return refuse(Refusal::damaged, "not listed in the manifest: " + name);

    Read read;
    int years = 0;
    for (const auto& [name, member] : members)
        if (name.starts_with("year-"))
            years = std::max(years, year_number(name));
    if (years == 0)
        return refuse(Refusal::damaged, "no year");
    if (years > max_imported_years)
        return refuse(Refusal::too_many_years, std::to_string(years) + " years");
    JsonBudget budget{limits.year_values};
    for (int year = 1; year <= years; ++year) {
        auto member = members.find("year-" + std::to_string(year) + ".json");
        if (member == members.end())
            return refuse(Refusal::damaged, "missing: year " + std::to_string(year));
        auto text = read_small_file(member->second.file, member->second.extracted.size);
        if (!text)
            return refuse(Refusal::not_prepared, text.error().message);
        auto document = parse_json_bounded(*text, budget, 32);
        if (budget.exceeded)
            return refuse(Refusal::too_large, "the years hold more than " + std::to_string(limits.year_values) + " values");
        if (!document || !document->is_object())
            return refuse(Refusal::damaged, "year " + std::to_string(year) + " is not a JSON object");
        read.years.push_back(known_year(std::move(document).value()));
        fs::remove(member->second.file, error);
    }
    for (const auto& [name, member] : members)
        if (name.starts_with("pictures/"))
            read.pictures[name] = utf8_of(member.file.filename());
    fs::remove(staging / manifest_name, error);
    read.manifest = known_manifest(manifest);
    return read;
}

}  // namespace

bool is_notebook_member(std::string_view name)
{
    if (name == manifest_name)
        return true;
    if (name.starts_with("year-") && name.ends_with(".json"))
        return is_count(name.substr(5, name.size() - 10), max_years);
    if (name.starts_with(pictures_prefix)) {
        std::string_view rest = name.substr(pictures_prefix.size());
        auto dot = rest.find('.');
        return dot != std::string_view::npos && is_count(rest.substr(0, dot), max_pictures) &&
               is_picture_extension(rest.substr(dot + 1));
    }
    return false;
}

bool is_staging_name(std::string_view name)
{
    if (!name.starts_with(staging_prefix) || name.size() != staging_prefix.size() + 6)
        return false;
    for (char c : name.substr(staging_prefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

Result<Written> write_notebook(const fs::path& folder, std::string_view file_name, const Json& years,
                               const std::vector<Picture>& pictures, std::string_view identifier,
                               std::string_view pupil, const Limits& limits)
{
    PIVOINE_TRY(check_export_file_name(file_name, extension));
    if (!years.is_array() || years.empty())
        return Error{"il ne contient aucune année scolaire."};
    if (years.size() > static_cast<std::size_t>(max_years))
        return Error{"il a plus de " + std::to_string(max_years) + " années scolaires, plus qu'un carnet ne peut en contenir."};
    // What read_notebook takes, measured as it measures: the bytes of the documents and
    // their values and keys.
    std::vector<std::string> texts;
    std::uintmax_t years_size = 0;
    std::size_t values = 0;
    for (const auto& year : years) {
        texts.push_back(to_compact_json(year));
        years_size += texts.back().size();
        values += count_values(year);
    }
    if (years_size > limits.years || values > limits.year_values)
        return Error{"ses années scolaires tiennent plus de place qu'un carnet ne peut en contenir."};
    if (pictures.size() > static_cast<std::size_t>(max_pictures))
        return Error{"il a plus de " + std::to_string(max_pictures) + " photos, plus qu'un carnet ne peut en contenir."};
    Written written;
    struct Source {
        std::string member;
        fs::path file;
        std::uintmax_t size;
    };
    std::vector<Source> sources;
    std::set<std::string> names;
    std::uint64_t total = 0;
    for (const auto& picture : pictures) {
        if (!picture.member.starts_with("pictures/") || !is_notebook_member(picture.member) || !names.insert(picture.member).second) {
            log_warn(log_target, "not a photo's name in a notebook: " + picture.member);
            return Error{"une de ses photos porte un nom qu'un carnet ne peut pas contenir."};
        }
        std::error_code error;
        auto status = fs::symlink_status(picture.source, error);
        if (error || !fs::is_regular_file(status)) {
            log_warn(log_target, "a photo of the notebook is missing: " + utf8_of(picture.source));
            written.missing.push_back(picture.member);
            continue;
        }
        auto size = fs::file_size(picture.source, error);
        if (error) {
            log_warn(log_target, utf8_of(picture.source) + ": " + system_error_text(error));
            return Error{"une de ses photos n'a pas pu être lue dans le dossier des données."};
        }
        sources.push_back({picture.member, picture.source, size});
        total += size;
    }

    discard_stale_partials(folder, extension, stale_partial_age);
    auto partial = PIVOINE_TRY(create_hidden_partial(folder, file_name));
    auto failed = [&](Error failure) -> Error {
        std::error_code ignored;
        fs::remove(partial, ignored);
        log_error(log_target, "the notebook " + std::string(file_name) + " could not be written: " + failure.message);
        return failure;
    };
    auto opened_file = open_file(partial, FileAccess::write);
    if (!opened_file)
        return failed(std::move(opened_file).error());
    FileDescriptor out = std::move(opened_file).value();
    {
        auto opened = commands::open_zip_writer(out.get());
        if (!opened)
            return failed(std::move(opened).error());
        commands::ArchiveHandle a = std::move(opened).value();
        Json files = Json::array();
        for (std::size_t year = 0; year < texts.size(); ++year) {
            std::string name = "year-" + std::to_string(year + 1) + ".json";
            const std::string& text = texts[year];
            auto digest = commands::add_text_member(a.get(), name, text);
            if (!digest)
                return failed(std::move(digest).error());
            files.push_back(Json{{"path", name}, {"size", text.size()}, {"sha256", *digest}});
        }
        std::uint64_t done = 0;
        for (const auto& source : sources) {
            auto digest = commands::add_file_member(a.get(), source.member, source.file, source.size, done, total, {});
            if (!digest)
                return failed(std::move(digest).error());
            files.push_back(Json{{"path", source.member}, {"size", source.size}, {"sha256", *digest}});
        }
        Json manifest{{"format", std::string(format_name)},
                      {"version", format_version},
                      {"program", std::string(app_config::package_version)},
                      {"notebook", std::string(identifier)},
                      {"pupil", std::string(pupil)},
                      {"years", years.size()},
                      {"created", utc_now()},
                      {"files", files}};
        if (auto added = commands::add_text_member(a.get(), std::string(manifest_name), to_compact_json(manifest)); !added)
            return failed(std::move(added).error());
        if (archive_write_close(a.get()) != ARCHIVE_OK)
            return failed(commands::archive_failure(a.get(), "the notebook cannot be finished"));
    }
    if (auto synced = out.sync_and_close())
        return failed(Error{utf8_of(partial) + ": " + system_error_text(synced)});
    auto named = publish_numbered(partial, folder, file_name, extension);
    if (!named)
        return failed(std::move(named).error());
    if (auto synced = sync_folder(folder))
        log_warn(log_target, "cannot flush " + utf8_of(folder) + ": " + system_error_text(synced));
    written.file = *named;
    return written;
}

Result<Read> read_notebook(const fs::path& archive, const fs::path& staging, const Limits& limits)
{
    auto read = read_checked(archive, staging, limits);
    if (!read) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    }
    return read;
}

bool is_staged_picture_name(std::string_view name)
{
    constexpr std::size_t uuid_length = 36;
    if (name.size() <= uuid_length + 1 || name[uuid_length] != '.' || !is_picture_extension(name.substr(uuid_length + 1)))
        return false;
    for (std::size_t i = 0; i < uuid_length; ++i) {
        const char c = name[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

namespace {

// The names place_pictures moved out of a staging folder, recorded there before the first
// move, so that whatever cuts an import off, its placed photos are known.
constexpr std::string_view placed_record = "placed.json";
constexpr std::uintmax_t placed_record_cap = 1ull << 20;

std::set<std::string> placed_names(const fs::path& staging)
{
    std::set<std::string> names;
    const fs::path record = staging / placed_record;
    std::error_code error;
    const auto size = fs::file_size(record, error);
    if (error || size > placed_record_cap)
        return names;
    auto text = read_small_file(record, size);
    if (!text)
        return names;
    auto parsed = parse_json(*text, 2);
    if (!parsed || !parsed->is_array())
        return names;
    for (const auto& name : *parsed)
        if (name.is_string() && is_staged_picture_name(name.get<std::string>()))
            names.insert(name.get<std::string>());
    return names;
}

std::set<std::string> staged_names(const fs::path& staging)
{
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(staging / "pictures", error), end; !error && it != end; it.increment(error)) {
        std::string name = utf8_of(it->path().filename());
        std::error_code ignored;
        if (is_staged_picture_name(name) && !it->is_symlink(ignored))
            names.insert(std::move(name));
    }
    return names;
}

}  // namespace

Status place_pictures(const fs::path& staging, const fs::path& pictures, const std::vector<std::string>& names)
{
    std::set<std::string> placed = placed_names(staging);
    for (const auto& name : names) {
        std::error_code error;
        if (!is_staged_picture_name(name) || !fs::is_regular_file(fs::symlink_status(staging / "pictures" / path_from_utf8(name), error)))
            return Error{"not a photo staged for this import: " + name};
        placed.insert(name);
    }
    std::error_code error;
    fs::create_directories(pictures, error);
    if (error)
        return Error{utf8_of(pictures) + ": " + system_error_text(error)};
    Json record = Json::array();
    for (const auto& name : placed)
        record.push_back(name);
    PIVOINE_TRY(write_file_atomically(utf8_of(staging / placed_record), to_compact_json(record)));
    for (const auto& name : std::set<std::string>(names.begin(), names.end())) {
        // The names are fresh UUIDs: one already taken is never replaced, and fails the import.
        if (auto moved = rename_without_replacing(staging / "pictures" / path_from_utf8(name), pictures / path_from_utf8(name)))
            return Error{name + ": " + system_error_text(moved)};
    }
    // Lasting before the database names them.
    if (auto synced = sync_folder(pictures))
        return Error{utf8_of(pictures) + ": " + system_error_text(synced)};
    return ok_status();
}

std::vector<PendingImport> pending_imports(const fs::path& data_folder)
{
    std::vector<PendingImport> pending;
    std::error_code error;
    for (fs::directory_iterator it(data_folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        std::string name = utf8_of(it->path().filename());
        if (!is_staging_name(name) || it->is_symlink(ignored) || !it->is_directory(ignored))
            continue;
        std::set<std::string> names = placed_names(it->path());
        names.merge(staged_names(it->path()));
        pending.push_back({std::move(name), {names.begin(), names.end()}});
    }
    return pending;
}

Status settle_import(const fs::path& staging, const fs::path& pictures, const std::vector<std::string>& keep)
{
    const std::set<std::string> kept(keep.begin(), keep.end());
    const std::set<std::string> placed = placed_names(staging);
    const std::set<std::string> staged = staged_names(staging);
    std::error_code error;
    bool moved_in = false;
    for (const auto& name : staged) {
        const fs::path file = staging / "pictures" / path_from_utf8(name);
        if (kept.contains(name)) {
            // Named by the database yet still staged: an import cut off by an earlier version,
            // which moved its photos after the database took it.
            fs::create_directories(pictures, error);
            auto moved = rename_without_replacing(file, pictures / path_from_utf8(name));
            if (moved && moved != std::errc::file_exists)
                return Error{name + ": " + system_error_text(moved)};
            moved_in = true;
        }
    }
    for (const auto& name : placed) {
        if (kept.contains(name) || staged.contains(name))
            continue;
        fs::remove(pictures / path_from_utf8(name), error);
        if (error)
            return Error{name + ": " + system_error_text(error)};
    }
    if (moved_in)
        if (auto synced = sync_folder(pictures))
            return Error{utf8_of(pictures) + ": " + system_error_text(synced)};
    // The record of what was placed goes last, with the folder.
    fs::remove_all(staging, error);
    if (error)
        return Error{utf8_of(staging) + ": " + system_error_text(error)};
    return ok_status();
}

}  // namespace pivoine::notebook
