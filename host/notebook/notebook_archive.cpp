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

constexpr std::string_view refused = "Ce fichier ne peut pas être importé : ";

Error refusal(const std::string& why)
{
    return Error{std::string(refused) + why};
}

struct Member {
    std::string name;
    fs::path file;  // where it was extracted
    commands::Extracted extracted;
};

Result<Read> read_checked(const fs::path& archive, const fs::path& staging, const Limits& limits)
{
    std::error_code error;
    if (!fs::is_regular_file(archive, error))
        return refusal("ce n'est pas un fichier.");
    const auto archive_size = fs::file_size(archive, error);
    if (error)
        return Error{"Le fichier ne peut pas être lu : " + system_error_text(error)};
    if (archive_size > limits.archive)
        return refusal("il est bien plus gros qu'un carnet ne peut l'être.");
    auto opened = commands::open_zip_reader(archive);
    if (!opened)
        return refusal("ce n'est pas un carnet Pivoine, ou il est abîmé (il ne s'ouvre pas comme une archive).");
    commands::ArchiveHandle a = std::move(opened).value();
    // The staging folder may have been made empty by the caller, under a unique name.
    fs::create_directories(staging / "pictures", error);
    if (error)
        return Error{"L'import ne peut pas être préparé : " + system_error_text(error)};

    std::map<std::string, Member> members;
    std::uintmax_t total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return refusal("il est abîmé ou incomplet.");
        const char* raw_name = archive_entry_pathname(entry);
        std::string name = raw_name ? raw_name : "";
        if (archive_entry_filetype(entry) != AE_IFREG || !is_notebook_member(name))
            return refusal("il contient « " + (is_valid_utf8(name) ? name : "?") +
                           " », qu'un carnet Pivoine ne contient jamais.");
        if (members.contains(name))
            return refusal("il contient deux fois « " + name + " ».");
        if (members.size() >= 1 + max_years + max_pictures)
            return refusal("il contient bien plus de fichiers qu'un carnet ne peut en avoir.");

        std::uintmax_t cap = name == manifest_name ? limits.manifest : name.starts_with("year-") ? limits.year : limits.picture;
        std::string too_large = refusal("« " + name + " » est bien plus gros qu'il ne peut l'être dans un carnet.").message;
        auto space = fs::space(staging, error);
        if (error || space.available <= limits.free_space_floor)
            return Error{"Il n'y a plus assez de place sur le disque pour importer ce carnet."};
        if (space.available - limits.free_space_floor < cap) {
            cap = space.available - limits.free_space_floor;
            too_large = "Il n'y a plus assez de place sur le disque pour importer ce carnet.";
        }
        if (total >= limits.total)
            return refusal("son contenu est bien plus gros qu'un carnet ne peut l'être.");
        cap = std::min(cap, limits.total - total);
        auto declared = commands::declared_size(entry);
        if (declared && *declared > cap)
            return Error{too_large};

        fs::path file;
        if (name.starts_with("pictures/")) {
            // A fresh name of the data folder's kind, so the photo can move in as it is.
            file = staging / "pictures" / path_from_utf8(platform::random_uuid() + utf8_of(path_from_utf8(name).extension()));
        } else {
            file = staging / path_from_utf8(name);
        }
        auto extracted = commands::extract_member(a.get(), file, declared, cap, too_large,
                                                  refusal("« " + name + " » est plus gros que ce que l'archive annonce.").message);
        if (!extracted) {
            if (extracted.error().message.starts_with(refused) || extracted.error().message.starts_with("Il n'y a plus"))
                return std::move(extracted).error();
            return refusal("il est abîmé ou incomplet (" + extracted.error().message + ").");
        }
        total += extracted->size;
        members[name] = Member{name, file, *extracted};
    }
    if (archive_read_close(a.get()) != ARCHIVE_OK)
        return refusal("il est abîmé ou incomplet.");

    auto found = members.find(std::string(manifest_name));
    if (found == members.end())
        return refusal("ce n'est pas un carnet Pivoine (il n'a pas de sommaire).");
    auto manifest_text = read_small_file(found->second.file, found->second.extracted.size);
    if (!manifest_text)
        return Error{"Le sommaire du carnet ne peut pas être relu : " + manifest_text.error().message};
    auto parsed = parse_json(*manifest_text, 16);
    if (!parsed || !parsed->is_object())
        return refusal("son sommaire est abîmé.");
    Json manifest = std::move(parsed).value();
    if (!manifest.contains("format") || manifest["format"] != std::string(format_name))
        return refusal("ce n'est pas un carnet Pivoine.");
    if (!manifest.contains("version") || !manifest["version"].is_number_integer())
        return refusal("son sommaire est abîmé.");
    if (manifest["version"].get<std::int64_t>() > format_version)
        return refusal("il a été écrit par une version plus récente de Pivoine. Installez la dernière version de Pivoine pour l'importer.");
    if (!manifest.contains("files") || !manifest["files"].is_array() || !manifest.contains("notebook") ||
        !manifest["notebook"].is_string() || manifest["notebook"].get<std::string>().empty() ||
        manifest["notebook"].get<std::string>().size() > 64)
        return refusal("son sommaire est abîmé.");

    std::set<std::string> listed;
    for (const auto& file : manifest["files"]) {
        if (!file.is_object() || !file.contains("path") || !file["path"].is_string() || !file.contains("size") ||
            !file["size"].is_number_unsigned() || !file.contains("sha256") || !file["sha256"].is_string())
            return refusal("son sommaire est abîmé.");
        std::string path = file["path"].get<std::string>();
        if (path == manifest_name || !listed.insert(path).second)
            return refusal("son sommaire est abîmé.");
        auto member = members.find(path);
        if (member == members.end())
            return refusal("il est incomplet : « " + (is_notebook_member(path) ? path : std::string("?")) + " » manque.");
        if (member->second.extracted.size != file["size"].get<std::uintmax_t>() ||
            member->second.extracted.sha256 != file["sha256"].get<std::string>())
            return refusal("« " + path + " » a été modifié ou abîmé depuis l'export (sa somme de contrôle ne correspond plus).");
    }
    for (const auto& [name, member] : members)
        if (name != manifest_name && !listed.contains(name))
            return refusal("il contient « " + name + " », que son sommaire ne cite pas.");

    Read read;
    int years = 0;
    for (const auto& [name, member] : members)
        if (name.starts_with("year-"))
            years = std::max(years, year_number(name));
    if (years == 0)
        return refusal("il ne contient aucune année scolaire.");
    for (int year = 1; year <= years; ++year) {
        auto member = members.find("year-" + std::to_string(year) + ".json");
        if (member == members.end())
            return refusal("il est incomplet : l'année " + std::to_string(year) + " manque.");
        auto text = read_small_file(member->second.file, member->second.extracted.size);
        if (!text)
            return Error{"Le carnet ne peut pas être relu : " + text.error().message};
        auto document = parse_json(*text, 32);
        if (!document || !document->is_object())
            return refusal("l'année " + std::to_string(year) + " est abîmée.");
        read.years.push_back(std::move(document).value());
        fs::remove(member->second.file, error);
    }
    for (const auto& [name, member] : members)
        if (name.starts_with("pictures/"))
            read.pictures[name] = utf8_of(member.file.filename());
    fs::remove(staging / manifest_name, error);
    manifest.erase("files");
    read.manifest = std::move(manifest);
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
                               std::string_view pupil)
{
    PIVOINE_TRY(check_export_file_name(file_name, extension));
    if (!years.is_array() || years.empty() || years.size() > static_cast<std::size_t>(max_years))
        return Error{"a notebook holds from 1 to " + std::to_string(max_years) + " school years"};
    if (pictures.size() > static_cast<std::size_t>(max_pictures))
        return Error{"a notebook holds at most " + std::to_string(max_pictures) + " photos"};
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
        if (!picture.member.starts_with("pictures/") || !is_notebook_member(picture.member) || !names.insert(picture.member).second)
            return Error{"not a photo's name in a notebook: " + picture.member};
        std::error_code error;
        auto status = fs::symlink_status(picture.source, error);
        if (error || !fs::is_regular_file(status)) {
            log_warn(log_target, "a photo of the notebook is missing: " + utf8_of(picture.source));
            written.missing.push_back(picture.member);
            continue;
        }
        auto size = fs::file_size(picture.source, error);
        if (error)
            return Error{utf8_of(picture.source) + ": " + system_error_text(error)};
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
        for (std::size_t year = 0; year < years.size(); ++year) {
            std::string name = "year-" + std::to_string(year + 1) + ".json";
            std::string text = to_compact_json(years[year]);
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
        log_warn(log_target, "the notebook " + utf8_of(archive) + " was refused: " + read.error().message);
    }
    return read;
}

Status place_pictures(const fs::path& staging, const fs::path& pictures)
{
    std::error_code error;
    fs::create_directories(pictures, error);
    if (error)
        return Error{"Le dossier des images n'a pas pu être créé : " + system_error_text(error)};
    const fs::path staged = staging / "pictures";
    for (fs::directory_iterator it(staged, error), end; !error && it != end; it.increment(error)) {
        if (it->is_symlink(error) || !it->is_regular_file(error))
            continue;
        auto moved = rename_without_replacing(it->path(), pictures / it->path().filename());
        if (moved && moved != std::errc::file_exists)
            return Error{"Une photo du carnet n'a pas pu être rangée : " + system_error_text(moved)};
    }
    if (error && error != std::errc::no_such_file_or_directory)
        return Error{"Les photos du carnet n'ont pas pu être rangées : " + system_error_text(error)};
    if (auto synced = sync_folder(pictures))
        log_warn(log_target, "cannot flush " + utf8_of(pictures) + ": " + system_error_text(synced));
    fs::remove_all(staging, error);
    return ok_status();
}

void settle_leftover_staging(const fs::path& data_folder, std::chrono::seconds age)
{
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(data_folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (!is_staging_name(utf8_of(it->path().filename())) || it->is_symlink(ignored) || !it->is_directory(ignored))
            continue;
        auto written = fs::last_write_time(it->path(), ignored);
        if (ignored || now - written < age)
            continue;
        log_info(log_target, "settling an import cut off before its end: " + utf8_of(it->path()));
        (void)place_pictures(it->path(), data_folder / "pictures");
    }
}

}  // namespace pivoine::notebook
