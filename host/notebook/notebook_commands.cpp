#include "notebook/notebook_commands.h"

#include <filesystem>
#include <exception>
#include <string>

#include "core/arg_reader.h"
#include "core/logger.h"
#include "platform/file_system.h"
#include "core/router.h"
#include "core/worker_pool.h"
#include "notebook/notebook_archive.h"

namespace pivoine {

namespace fs = std::filesystem;

namespace {

Result<fs::path> absolute_argument(const ArgReader& reader, std::string_view key)
{
    auto path = PIVOINE_TRY(reader.string(key));
    if (path.empty() || !path_from_utf8(path).is_absolute())
        return Error{std::string(key) + " must be given as an absolute path"};
    return path_from_utf8(path).lexically_normal();
}

// A photo of the data folder named by the pages: "pictures/…" inside it, never elsewhere.
Result<fs::path> picture_source(const fs::path& data_folder, const std::string& relative)
{
    const fs::path path = path_from_utf8(relative);
    fs::path pictures = data_folder / "pictures";
    fs::path resolved = (data_folder / path).lexically_normal();
    if (relative.empty() || path.is_absolute() || resolved == pictures || !lies_within(resolved, pictures))
        return Error{"a photo of the notebook lies outside the pictures folder: " + relative};
    return resolved;
}

Result<fs::path> staging_argument(const ArgReader& reader, const fs::path& data_folder)
{
    auto name = PIVOINE_TRY(reader.string("staging"));
    if (!notebook::is_staging_name(name))
        return Error{"not the staging folder of a notebook import: " + name};
    return data_folder / name;
}

Result<Json> export_notebook(const Json& args)
{
    ArgReader reader("export_notebook", args);
    auto data_folder = PIVOINE_TRY(absolute_argument(reader, "dataFolder"));
    auto folder = PIVOINE_TRY(absolute_argument(reader, "folder"));
    auto file_name = PIVOINE_TRY(reader.string("fileName"));
    auto identifier = PIVOINE_TRY(reader.string("notebook"));
    auto pupil = PIVOINE_TRY(reader.string("pupil"));
    auto years = PIVOINE_TRY(reader.array("years"));
    auto listed = PIVOINE_TRY(reader.array("pictures"));
    std::vector<notebook::Picture> pictures;
    for (const auto& picture : listed) {
        if (!picture.is_object() || !picture.contains("member") || !picture["member"].is_string() ||
            !picture.contains("source") || !picture["source"].is_string())
            return Error{"export_notebook: each picture is {member, source}"};
        auto source = PIVOINE_TRY(picture_source(data_folder, picture["source"].get<std::string>()));
        pictures.push_back({picture["member"].get<std::string>(), source});
    }
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return Error{"Le dossier choisi n'existe plus : " + utf8_of(folder)};
    auto written = notebook::write_notebook(folder, file_name, years, pictures, identifier, pupil);
    if (!written)
        return std::move(written).error();
    Json missing = Json::array();
    for (const auto& member : written->missing)
        missing.push_back(member);
    return Json{{"file", utf8_of(written->file)}, {"missing", missing}};
}

Result<Json> read_notebook(const Json& args)
{
    ArgReader reader("read_notebook", args);
    auto data_folder = PIVOINE_TRY(absolute_argument(reader, "dataFolder"));
    auto archive = PIVOINE_TRY(absolute_argument(reader, "archivePath"));
    auto made = create_unique_folder(data_folder, notebook::staging_prefix);
    if (!made) {
        log_warn("notebook", "no staging folder for an import: " + made.error().message);
        return Error{"L'import ne peut pas être préparé dans le dossier des données : vérifiez qu'il est toujours là et qu'il reste de la place sur le disque."};
    }
    const fs::path staging = std::move(made).value();
    auto read = PIVOINE_TRY(notebook::read_notebook(archive, staging));
    return Json{{"staging", utf8_of(staging.filename())},
                {"manifest", std::move(read.manifest)},
                {"years", std::move(read.years)},
                {"pictures", std::move(read.pictures)}};
}

// The staged photos' names a page sends: each as read_notebook named it.
Result<std::vector<std::string>> picture_names(const ArgReader& reader, std::string_view key)
{
    auto listed = PIVOINE_TRY(reader.array(key));
    if (listed.size() > static_cast<std::size_t>(notebook::max_pictures))
        return reader.invalid(key, "too many photos");
    std::vector<std::string> names;
    for (const auto& name : listed) {
        if (!name.is_string() || !notebook::is_staged_picture_name(name.get<std::string>()))
            return reader.invalid(key, "not the name of a staged photo");
        names.push_back(name.get<std::string>());
    }
    return names;
}

Result<Json> place_pictures(const Json& args)
{
    ArgReader reader("place_notebook_pictures", args);
    auto data_folder = PIVOINE_TRY(absolute_argument(reader, "dataFolder"));
    auto staging = PIVOINE_TRY(staging_argument(reader, data_folder));
    auto names = PIVOINE_TRY(picture_names(reader, "pictures"));
    if (auto placed = notebook::place_pictures(staging, data_folder / "pictures", names); !placed) {
        log_warn("notebook", "the photos of an import were not placed: " + placed.error().message);
        return Error{"Les photos du carnet n'ont pas pu être rangées dans le dossier des données."};
    }
    return Json(true);
}

Result<Json> list_imports(const Json& args)
{
    ArgReader reader("list_notebook_imports", args);
    auto data_folder = PIVOINE_TRY(absolute_argument(reader, "dataFolder"));
    Json pending = Json::array();
    for (auto& import : notebook::pending_imports(data_folder))
        pending.push_back(Json{{"staging", std::move(import.staging)}, {"pictures", std::move(import.names)}});
    return pending;
}

Result<Json> settle_import(const Json& args)
{
    ArgReader reader("settle_notebook_import", args);
    auto data_folder = PIVOINE_TRY(absolute_argument(reader, "dataFolder"));
    auto staging = PIVOINE_TRY(staging_argument(reader, data_folder));
    auto keep = PIVOINE_TRY(picture_names(reader, "keep"));
    if (auto settled = notebook::settle_import(staging, data_folder / "pictures", keep); !settled) {
        log_warn("notebook", "an import's staging folder was not settled: " + settled.error().message);
        return Error{"Les fichiers préparés pour l'import n'ont pas pu être rangés."};
    }
    return Json(true);
}

// Runs `work` on the pool; whatever it throws is answered as an error.
void on_pool(Router& router, WorkerPool& pool, std::string name, Result<Json> (*work)(const Json&))
{
    router.add_async_command(name, [&pool, work](const Json& args, Responder responder) {
        pool.submit_call(responder, [responder, work, args]() mutable {
            try {
                responder.answer(work(args));
            } catch (const std::exception& failure) {
                responder.reject(std::string("Une erreur inattendue a arrêté l'opération : ") + failure.what());
            }
        });
    });
}

}  // namespace

void register_notebook_commands(Router& router, WorkerPool& pool)
{
    on_pool(router, pool, "export_notebook", export_notebook);
    on_pool(router, pool, "read_notebook", read_notebook);
    on_pool(router, pool, "place_notebook_pictures", place_pictures);
    on_pool(router, pool, "list_notebook_imports", list_imports);
    on_pool(router, pool, "settle_notebook_import", settle_import);
}

}  // namespace pivoine
