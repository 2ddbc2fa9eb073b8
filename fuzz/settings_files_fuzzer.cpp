// The teacher's two settings files as the host meets them. The first byte chooses the file,
// the rest is its content:
// - settings.json goes through the safety net: a snapshot then its restore, and a backup then
//   its restore, must each bring back exactly the bytes that were there, whatever they are;
// - config.json is read as text the way the pages ask for it, and its answer must serialise
//   to JSON that parses back to a string, the same one when the file was valid UTF-8.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "safety/backup_archive.h"
#include "safety/data_restore.h"
#include "safety/snapshots.h"
#include "core/json.h"

namespace {

namespace fs = std::filesystem;
using namespace pivoine;

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "settings_files_fuzzer: %s\n", what);
        std::abort();
    }
}

const fs::path& root()
{
    static const fs::path made = [] {
        fs::path path = fs::temp_directory_path() / ("pivoine-fuzz-settings-" + std::to_string(::getpid()));
        fs::create_directories(path / "data");
        fs::create_directories(path / "backups");
        sqlite3* db = nullptr;
        sqlite3_open((path / "data" / "data.sqlite").c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE classroom(id TEXT PRIMARY KEY, name TEXT); INSERT INTO classroom VALUES('c', 'GS');",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return path;
    }();
    return made;
}

void write(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool valid_utf8(std::string_view text)
{
    try {
        (void)Json(std::string(text)).dump();
        return true;
    } catch (const Json::exception&) {
        return false;
    }
}

// Snapshot names are made from the time: one second apart, so that each run makes a new one.
commands::Clock::time_point next_moment()
{
    static commands::Clock::time_point moment = commands::Clock::now();
    moment += std::chrono::seconds(1);
    return moment;
}

const commands::ReleaseFolder release = [](const fs::path&) { return std::function<void()>([] {}); };

void settings_round_trips(std::string_view bytes)
{
    const fs::path data = root() / "data";
    const fs::path settings = data / "settings.json";
    write(settings, bytes);

    commands::SnapshotOptions options;
    options.free_space_floor = 0;
    options.now = next_moment();
    auto taken = commands::take_snapshot(data, "delete-pupil", options);
    check(taken && taken->has_value(), "the snapshot failed");
    write(settings, "{\"changed\":true}");
    options.now = next_moment();
    check(bool(commands::restore_snapshot(data, **taken, release, options)), "the snapshot's restore failed");
    check(read(settings) == bytes, "the snapshot did not bring settings.json back as it was");

    const fs::path archive = root() / "backups" / "backup.zip";
    std::error_code ignored;
    fs::remove(archive, ignored);
    check(bool(commands::write_backup(data, archive)), "the backup failed");
    write(settings, "{\"changed\":true}");
    options.now = next_moment();
    check(bool(commands::restore_backup(data, archive, release, {}, options)), "the backup's restore failed");
    check(read(settings) == bytes, "the backup did not bring settings.json back as it was");
}

void config_reads_as_text(std::string_view bytes)
{
    const fs::path config = root() / "config.json";
    write(config, bytes);
    // What the host answers the page's read with.
    const std::string answer = to_compact_json(Json(read(config)));
    auto parsed = parse_json(answer);
    check(parsed && parsed->is_string(), "the answer to a read is not a JSON string");
    if (valid_utf8(bytes))
        check(parsed->get<std::string>() == bytes, "a valid UTF-8 config.json does not read back as it is");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1)
        config_reads_as_text(bytes);
    else
        settings_round_trips(bytes);
    return 0;
}
