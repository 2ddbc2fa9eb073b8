#include "notebook/notebook_commands.h"

#include <filesystem>
#include <exception>
#include <string>

#include "core/arg_reader.h"
#include "platform/file_system.h"
#include "core/router.h"
#include "core/worker_pool.h"
#include "notebook/notebook_archive.h"

namespace pivoine {

namespace fs = std::filesystem;

namespace {

// An import left this long was cut off by a crash or a kill. Settling one still going on
// would do no harm either: its photos would be in place before its database write.
constexpr std::chrono::seconds leftover_age = std::chrono::hours(1);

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
        return Error{"Le carnet n'a pas pu être écrit : " + written.error().message};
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
    notebook::settle_leftover_staging(data_folder, leftover_age);
    auto made = create_unique_folder(data_folder, notebook::staging_prefix);
    if (!made)
        return Error{"L'import ne peut pas être préparé dans le dossier des données : " + made.error().message};
    const fs::path staging = std::move(made).value();
    auto read = PIVOINE_TRY(notebook::read_notebook(archive, staging));
    return Json{{"staging", utf8_of(staging.filename())},
                {"manifest", std::move(read.manifest)},
                {"years", std::move(read.years)},
                {"pictures", std::move(read.pictures)}};
}

Result<Json> place_pictures(const Json& args)
{
    ArgReader reader("place_notebook_pictures", args);
    auto data_folder = PIVOINE_TRY(absolute_argument(reader, "dataFolder"));
    auto staging = PIVOINE_TRY(staging_argument(reader, data_folder));
    PIVOINE_TRY(notebook::place_pictures(staging, data_folder / "pictures"));
    return Json(true);
}

Result<Json> discard_import(const Json& args)
{
    ArgReader reader("discard_notebook_import", args);
    auto data_folder = PIVOINE_TRY(absolute_argument(reader, "dataFolder"));
    auto staging = PIVOINE_TRY(staging_argument(reader, data_folder));
    std::error_code error;
    fs::remove_all(staging, error);
    if (error)
        return Error{"Les fichiers préparés pour l'import n'ont pas pu être effacés : " + system_error_text(error)};
    return Json(true);
}

Result<Json> settle_imports(const Json& args)
{
    ArgReader reader("settle_notebook_imports", args);
    auto data_folder = PIVOINE_TRY(absolute_argument(reader, "dataFolder"));
    notebook::settle_leftover_staging(data_folder, leftover_age);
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
    on_pool(router, pool, "discard_notebook_import", discard_import);
    on_pool(router, pool, "settle_notebook_imports", settle_imports);
}

}  // namespace pivoine
