/*
 * Takes, lists, finds and prunes dated copies of the database and settings. A new snapshot is
 * built in a hidden folder, flushed and renamed to its final name, and only then are old ones
 * pruned, so a failed attempt costs no finished snapshot. The folder names are the only index:
 * their date and time give the order, the once-a-day check and the retention.
 */
#include "safety/snapshots.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "core/json.h"
#include "core/logger.h"

namespace pivoine::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_target = "snapshots";
constexpr std::size_t kept_newest = 10;
constexpr int kept_months = 12;
// A folder being written; hidden, so that nothing takes it for a snapshot.
constexpr std::string_view partial_prefix = ".partial-";
constexpr std::string_view description_file = "snapshot.json";

// "2026-12-16_14-21-07", with "-2", "-3"... when several fall in one second.
bool is_snapshot_name(std::string_view name)
{
    // The whole name must fit, so hidden partial folders and names holding a path separator are
    // refused. Only the shape is checked, not the calendar. The code that cuts names at fixed
    // positions and passes the pieces to std::stoi relies on this shape.
    static const std::regex pattern(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(-\d{1,3})?)");
    return std::regex_match(name.begin(), name.end(), pattern);
}

// Names sort as their moments; a suffix "-N" sorts after its plain name, as it came later.
bool newer(const std::string& a, const std::string& b)
{
    auto base = [](const std::string& n) { return n.substr(0, 19); };
    // The digits start at position 20, after the 19 of the date and time and a dash. A plain name
    // counts as 1, and comparing numbers puts "-10" after "-9", which comparing text would not.
    auto suffix = [](const std::string& n) { return n.size() > 20 ? std::stoi(n.substr(20)) : 1; };
    if (base(a) != base(b))
        return base(a) > base(b);
    return suffix(a) > suffix(b);
}

std::vector<std::string> snapshot_names(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // A missing folder sets `error` at once, so the answer is then an empty list, not a failure.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        auto name = utf8_of(it->path().filename());
        if (is_snapshot_name(name) && it->is_directory(error))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), newer);
    return names;
}

std::tm utc(Clock::time_point moment)
{
    return platform::utc_calendar(Clock::to_time_t(moment));
}

// Removes folders left by a snapshot that was cut off.
void remove_partial_folders(const fs::path& folder)
{
    std::error_code error;
    // Paths are gathered first and removed afterwards, since deleting entries during the walk
    // leaves it unspecified what the iterator still sees.
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (utf8_of(it->path().filename()).starts_with(partial_prefix))
            stale.push_back(it->path());
    for (const auto& path : stale) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

Status check_free_space(const fs::path& data_folder, std::uintmax_t needed, std::uintmax_t floor)
{
    std::error_code error;
    auto space = fs::space(data_folder, error);
    if (error)
        return Error{"the free space of " + utf8_of(data_folder) + " cannot be read: " + system_error_text(error)};
    // The floor must remain free after the copy: 50 MB of files with the default floor of 200 MB
    // need 250 MB available.
    if (space.available < needed + floor) {
        std::string text = "not enough free space for a snapshot in " + utf8_of(data_folder) + " (" +
                           std::to_string(space.available / (1024 * 1024)) + " MB free, " +
                           std::to_string((needed + floor) / (1024 * 1024)) + " MB needed)";
        log_warn(log_target, text);
        return Error{text};
    }
    return ok_status();
}

void prune(const fs::path& folder, Clock::time_point now)
{
    auto names = snapshot_names(folder);
    auto keep = snapshots_to_keep(names, now);
    std::set<std::string> kept(keep.begin(), keep.end());
    for (const auto& name : names) {
        if (kept.contains(name))
            continue;
        std::error_code error;
        // A folder that cannot be removed is only logged. It stays in the listing, so the next
        // prune tries it again.
        fs::remove_all(folder / name, error);
        if (error)
            log_warn(log_target, "the old snapshot " + name + " could not be removed: " + error.message());
    }
}

std::string read_reason(const fs::path& snapshot)
{
    std::ifstream in(snapshot / description_file);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parse_json(text.str());
    // A description that does not parse, or whose reason is not a string, gives an empty reason,
    // and the snapshot is still listed.
    if (!parsed)
        return {};
    const Json& description = *parsed;
    if (description.is_object() && description.contains("reason") && description["reason"].is_string())
        return description["reason"].get<std::string>();
    return {};
}

}  // namespace

std::string snapshot_name(Clock::time_point moment)
{
    std::tm parts = utc(moment);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &parts);
    return text;
}

std::vector<std::string> snapshots_to_keep(std::vector<std::string> names, Clock::time_point now)
{
    // Callers may pass the names in any order; both rules below need them newest first.
    std::sort(names.begin(), names.end(), newer);
    std::set<std::string> keep(names.begin(), names.begin() + std::min(kept_newest, names.size()));

    std::tm today = utc(now);
    int current_month = today.tm_year * 12 + today.tm_mon;
    std::set<int> months_seen;
    for (const auto& name : names) {
        // Months are counted from January 1900 to match tm_year and the zero-based tm_mon.
        // December 2026 gives 126 * 12 + 11 = 1523; with that as the current month, 1512 (January
        // 2026) is the oldest accepted and 1511 is passed over. A month later than `now` is passed
        // over too, though such a snapshot can still be kept among the ten newest.
        int month = std::stoi(name.substr(0, 4)) * 12 - 1900 * 12 + std::stoi(name.substr(5, 2)) - 1;
        if (month > current_month || month <= current_month - kept_months)
            continue;
        // The newest of its month: names come newest first.
        if (months_seen.insert(month).second)
            keep.insert(name);
    }
    // Copying from the sorted list, not from the set, keeps the answer newest first.
    std::vector<std::string> kept;
    std::copy_if(names.begin(), names.end(), std::back_inserter(kept), [&](const auto& n) { return keep.contains(n); });
    return kept;
}

Result<std::optional<std::string>> take_snapshot(const fs::path& data_folder, std::string_view reason,
                                                 const SnapshotOptions& options)
{
    const fs::path database = data_folder / "data.sqlite";
    const fs::path settings = data_folder / "settings.json";
    const fs::path folder = data_folder / snapshots_folder_name;

    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return Error{"the snapshots folder cannot be created: " + system_error_text(error)};
    // Done before the space is measured, so that leftovers do not count against the new snapshot.
    // It removes every partial folder, even one still being written, so two calls must not overlap
    // on the same data folder.
    remove_partial_folders(folder);

    auto names = snapshot_names(folder);
    std::string name = snapshot_name(options.now);
    // The first ten characters are the date, so "the same day" means the same UTC day. Only the
    // newest snapshot needs comparing.
    if (options.once_a_day && !names.empty() && names.front().substr(0, 10) == name.substr(0, 10))
        return std::optional<std::string>{};

    // Reading the size also serves as the test that the database exists.
    std::uintmax_t needed = fs::file_size(database, error);
    if (error)
        return Error{"there is no database to snapshot in " + utf8_of(data_folder)};
    // The settings file is optional: when missing, it adds nothing here and is skipped in the copy
    // below.
    needed += fs::exists(settings, error) ? fs::file_size(settings, error) : 0;
    PIVOINE_TRY(check_free_space(data_folder, needed, options.free_space_floor));

    // The first snapshot of a second takes the plain name, the next "-2", then "-3".
    for (int n = 2; fs::exists(folder / name, error); ++n)
        name = snapshot_name(options.now) + "-" + std::to_string(n);

    // Written under a hidden name and renamed once whole: a snapshot cut off by a crash never
    // looks complete.
    const fs::path partial = folder / (std::string(partial_prefix) + name);
    // Every failure from here on goes through this, which removes the partial folder, logs the
    // failure and hands the error back to be returned.
    auto abandon = [&](Error failure) -> Error {
        std::error_code ignored;
        fs::remove_all(partial, ignored);
        log_error(log_target, "snapshot " + name + " failed: " + failure.message);
        return failure;
    };
    if (!fs::create_directory(partial, error))
        return abandon(Error{"the snapshot folder cannot be created: " + system_error_text(error)});
    if (auto copied = copy_database(database, partial / "data.sqlite", options.gate); !copied)
        return abandon(std::move(copied).error());
    if (fs::exists(settings, error)) {
        if (auto failed = copy_file_durably(settings, partial / "settings.json"))
            return abandon(Error{"settings.json cannot be copied: " + system_error_text(failed)});
    }
    Json description{{"reason", std::string(reason)}};
    if (auto written = write_file_atomically(utf8_of(partial / description_file), to_compact_json(description)); !written)
        return abandon(std::move(written).error());
    // The folder's entries are flushed before the rename; otherwise a power cut could leave a
    // snapshot with its final name but without some of its files.
    if (auto failed = sync_folder(partial))
        return abandon(Error{system_error_text(failed)});
    fs::rename(partial, folder / name, error);
    if (error)
        return abandon(Error{"the snapshot cannot be named: " + system_error_text(error)});
    // The snapshot already has its final name, so a failed flush is a warning, not an error that
    // would deny its existence.
    if (auto failed = sync_folder(folder))
        log_warn(log_target, "the snapshots folder could not be flushed: " + system_error_text(failed));

    log_info(log_target, "snapshot " + name + " taken (" + std::string(reason) + ")");
    // Pruning comes last, when the new snapshot is already among the names weighed.
    prune(folder, options.now);
    return std::optional<std::string>{name};
}

std::vector<SnapshotInfo> list_snapshots(const fs::path& data_folder)
{
    const fs::path folder = data_folder / snapshots_folder_name;
    std::vector<SnapshotInfo> list;
    for (const auto& name : snapshot_names(folder)) {
        SnapshotInfo info{name, read_reason(folder / name), std::nullopt};
        // A database that cannot be read leaves `counts` empty but does not hide the snapshot.
        if (auto counts = count_contents(folder / name / "data.sqlite"))
            info.counts = *counts;
        list.push_back(std::move(info));
    }
    return list;
}

Result<fs::path> snapshot_folder(const fs::path& data_folder, std::string_view name)
{
    // The name is checked before it becomes part of a path, so the result cannot leave the
    // snapshots folder by way of "..".
    if (!is_snapshot_name(name))
        return Error{"not a snapshot name: " + std::string(name)};
    fs::path folder = data_folder / snapshots_folder_name / std::string(name);
    std::error_code error;
    // A folder without its database counts as no snapshot, and so does one that cannot be
    // examined.
    if (!fs::is_regular_file(folder / "data.sqlite", error))
        return Error{"there is no snapshot " + std::string(name) + " in " + utf8_of(data_folder)};
    return folder;
}

}  // namespace pivoine::commands
