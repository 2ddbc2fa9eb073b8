/*
 * Registers the program's commands for snapshots and backups, turning JSON arguments into calls on
 * the safety functions and their results into JSON answers. The snapshot commands do their work
 * inside the handler and return it. Backing up to an archive and restoring from one run on the
 * worker pool, answer through a responder and send progress events on the way. One exclusive claim
 * is shared by the handlers, so that a restore or a backup is refused while another holds it.
 * Arguments are checked before a claim is sought or a folder is touched.
 */
#include "safety/safety_commands.h"

#include <memory>
#include <optional>
#include <set>

#include "platform/file_system.h"
#include "core/arg_reader.h"
#include "safety/backup_archive.h"
#include "safety/data_restore.h"
#include "core/event_hub.h"
#include "core/exclusive_work.h"
#include "core/router.h"
#include "safety/snapshots.h"
#include "core/worker_pool.h"

namespace pivoine {

namespace fs = std::filesystem;

namespace {

// What may set off a snapshot; the pages show each in words of their own.
const std::set<std::string, std::less<>> snapshot_reasons = {"start", "delete-classroom", "delete-pupil", "move",
                                                             "repoint"};

// Gives the error back as a result instead of answering, so that direct handlers can return it and
// pooled ones can reject with it. Only the form of the path is checked, not that the folder
// exists.
Result<fs::path> data_folder_argument(const ArgReader& reader)
{
    auto folder = PIVOINE_TRY(reader.string("dataFolder"));
    if (folder.empty() || !path_from_utf8(folder).is_absolute())
        return Error{"the data folder must be given as an absolute path"};
    return path_from_utf8(folder);
}

Result<fs::path> absolute_argument(const ArgReader& reader, std::string_view key)
{
    auto path = PIVOINE_TRY(reader.string(key));
    if (path.empty() || !path_from_utf8(path).is_absolute())
        return Error{std::string(key) + " must be given as an absolute path"};
    return path_from_utf8(path);
}

// What a database holds, or null when it cannot be read.
Json counts_json(const std::optional<commands::DatabaseCounts>& counts)
{
    // Null keeps an unreadable database apart from an empty one, which gives three zeros.
    if (!counts)
        return nullptr;
    return Json{{"classrooms", counts->classrooms}, {"pupils", counts->pupils}, {"results", counts->results}};
}

// Sends progress as whole percents, once per change, so that a large backup does not flood
// the windows with events.
commands::Progress progress_events(EventHub& events, std::string event)
{
    // Held by pointer so that copies of the callback share one last percent. Starting at -1 lets 0
    // percent through as the first event.
    auto last = std::make_shared<int>(-1);
    return [&events, event = std::move(event), last](std::uint64_t done, std::uint64_t total) {
        // An empty total counts as finished, which also avoids dividing by zero. Multiplying first
        // keeps the fraction: 1 of 3 gives 33, and 5 of 1000 gives 0, so it sends nothing after an
        // earlier 0.
        int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        if (percent == *last)
            return;
        *last = percent;
        // The percent only decides when to send; the event itself carries the raw counts.
        events.emit(event, Json{{"done", done}, {"total", total}});
    };
}

}  // namespace

// The pooled handlers keep references to `events` and `pool`, which must outlive them; the release
// function and the gate are copied. A second call would create a separate claim that does not
// exclude the first one's work.
void register_safety_commands(Router& router, EventHub& events, WorkerPool& pool, ReleaseDataFolder release_folder,
                              commands::StatementGate gate)
{
    auto work = std::make_shared<ExclusiveWork>();

    router.add_command("take_snapshot", [gate, work](const Json& args) -> Result<Json> {
        ArgReader reader("take_snapshot", args);
        auto folder = PIVOINE_TRY(data_folder_argument(reader));
        auto reason = PIVOINE_TRY(reader.string("reason"));
        if (!snapshot_reasons.contains(reason))
            return Error{"unknown snapshot reason: " + reason};
        // At start, before the snapshot measures the free space: a restore cut off by a crash
        // may have left a staging folder as large as its archive.
        if (reason == "start") {
            // The claim lasts only for this cleaning. When another task holds it, the staging
            // folder may be in use, so the cleaning is skipped and the snapshot still goes ahead.
            if (auto claim = work->try_claim())
                commands::discard_leftover_staging(folder);
        }
        commands::SnapshotOptions options;
        options.once_a_day = reason == "start";
        options.gate = gate;
        auto name = PIVOINE_TRY(commands::take_snapshot(folder, reason, options));
        // A success without a name is answered as null, not as an error.
        return name ? Json(*name) : Json(nullptr);
    });

    router.add_command("list_snapshots", [](const Json& args) -> Result<Json> {
        ArgReader reader("list_snapshots", args);
        auto folder = PIVOINE_TRY(data_folder_argument(reader));
        Json list = Json::array();
        for (const auto& info : commands::list_snapshots(folder))
            list.push_back({{"name", info.name}, {"reason", info.reason}, {"counts", counts_json(info.counts)}});
        // A database that cannot be counted makes `current` null; the snapshots are still listed,
        // so one can be chosen to restore.
        auto current = commands::count_contents(folder / "data.sqlite");
        return Json{{"current", counts_json(current ? std::optional(*current) : std::nullopt)}, {"snapshots", list}};
    });

    router.add_command("restore_snapshot", [release_folder, work, gate](const Json& args) -> Result<Json> {
        ArgReader reader("restore_snapshot", args);
        auto folder = PIVOINE_TRY(data_folder_argument(reader));
        auto name = PIVOINE_TRY(reader.string("name"));
        // Held until the handler returns, so it covers the whole restore. A busy claim is refused
        // at once rather than waited for.
        auto claim = work->try_claim();
        if (!claim)
            return Error{"a backup or a restore is already running"};
        commands::SnapshotOptions options;
        options.gate = gate;
        PIVOINE_TRY(commands::restore_snapshot(folder, name, release_folder, options));
        return Json(true);
    });

    router.add_async_command("backup_data", [&events, &pool, work, gate](const Json& args, Responder responder) {
        ArgReader reader("backup_data", args);
        auto folder = data_folder_argument(reader);
        auto target = absolute_argument(reader, "targetFolder");
        // Nothing can be returned from here, so each early exit must reject before leaving. When
        // both arguments are wrong, the folder's error is the one reported.
        if (!folder || !target) {
            responder.reject(!folder ? folder.error().message : target.error().message);
            return;
        }
        // Claimed before the job is queued, so a second request is refused even while the first
        // still waits for a worker.
        auto claim = work->try_claim();
        if (!claim) {
            responder.reject("a backup or a restore is already running");
            return;
        }
        // The job runs after `args` may be gone, so it owns copies of both paths. It is mutable
        // because it resets its own claim.
        pool.submit_call(responder, [&events, claim, gate, responder, folder = *folder, target = *target]() mutable {
            auto archive = commands::backup_path_in(target);
            auto written = commands::write_backup(folder, archive, progress_events(events, "backup-progress"), gate);
            claim.reset();  // before the answer, which may start the next at once
            if (written)
                responder.resolve(Json{{"archive", utf8_of(written->archive)}, {"skippedPictures", written->skipped_pictures}});
            else
                responder.reject(written.error().message);
        });
    });

    router.add_async_command("restore_backup", [&events, &pool, work, release_folder, gate](const Json& args,
                                                                                             Responder responder) {
        ArgReader reader("restore_backup", args);
        auto folder = data_folder_argument(reader);
        auto archive = absolute_argument(reader, "archivePath");
        if (!folder || !archive) {
            responder.reject(!folder ? folder.error().message : archive.error().message);
            return;
        }
        auto claim = work->try_claim();
        if (!claim) {
            responder.reject("a backup or a restore is already running");
            return;
        }
        // The job carries the claim from the queue to the end of the restore, and the release
        // function with it, for letting go of open files in the data folder.
        pool.submit_call(responder, [&events, claim, gate, responder, release_folder, folder = *folder,
                                     archive = *archive]() mutable {
            commands::SnapshotOptions options;
            options.gate = gate;
            auto restored = commands::restore_backup(folder, archive, release_folder,
                                                     progress_events(events, "restore-progress"), options);
            claim.reset();  // before the answer, which may start the next at once
            if (restored)
                responder.resolve(true);
            else
                responder.reject(restored.error().message);
        });
    });
}

}  // namespace pivoine
