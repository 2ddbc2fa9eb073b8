#pragma once
// A pupil's notebook handed over in one file: every school year of the child as a JSON
// document, and the photos they name, in a ZIP archive checked whole when it is read.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "safety/snapshots.h"

namespace pivoine::notebook {

inline constexpr std::string_view extension = ".pivoine";
inline constexpr std::string_view format_name = "pivoine-notebook";
inline constexpr int format_version = 1;
// A child's chain of years is short; the repository follows at most as many, and a file
// holds at most as many.
inline constexpr int max_years = 50;
// An import adds the year of the class it goes into: a file holding more could be imported
// once but never exported again.
inline constexpr int max_imported_years = max_years - 1;
inline constexpr int max_pictures = 5000;

// Caps on what a file may hold, checked before anything is allocated or written for it.
// A real year weighs about 100 KB as JSON; every document of a file is parsed whole and
// then handed to the page, so their sum and the count of their values are capped too.
struct Limits {
    std::uintmax_t archive = 2ull << 30;
    std::uintmax_t manifest = 1ull << 20;
    // The sum of the year documents, in bytes.
    std::uintmax_t years = 8ull << 20;
    // The values and keys of the year documents, all together: a real year has about 5 000,
    // and each costs the parser about 100 bytes however small its text is ("{}," is 3).
    std::size_t year_values = 400'000;
    std::uintmax_t picture = 64ull << 20;
    std::uintmax_t total = 4ull << 30;
    // Never fill the disk: what must stay free once a member is written.
    std::uintmax_t free_space_floor = commands::default_free_space_floor;
};

// True for a member name the format allows: "manifest.json", "year-N.json" (N from 1 to
// max_years, without leading zero) and "pictures/photo-N.EXT" (EXT jpg, jpeg or png).
bool is_notebook_member(std::string_view name);

struct Picture {
    std::string member;           // "pictures/photo-N.jpg"
    std::filesystem::path source; // the photo in the data folder
};

struct Written {
    std::filesystem::path file;
    // Members whose photo was no longer in the data folder, left out.
    std::vector<std::string> missing;
};

// Writes the notebook `file_name` (ending ".pivoine") into `folder` under a hidden partial
// name, flushed, then named without ever replacing a file (" (2)"…). `years` are the school
// years, oldest first; `identifier` names this notebook for the duplicate check. Years that
// read_notebook would refuse under `limits` are refused here, in French: what is written
// imports again.
Result<Written> write_notebook(const std::filesystem::path& folder, std::string_view file_name,
                               const Json& years, const std::vector<Picture>& pictures,
                               std::string_view identifier, std::string_view pupil, const Limits& limits = {});

struct Read {
    Json manifest;                   // its known members, without the list of files
    Json years = Json::array();      // oldest first, with the members the format knows only
    // Member → the photo's name in the staging folder's "pictures/" (a fresh one).
    Json pictures = Json::object();
};

// Reads and checks `archive` into `staging` (new, or empty): photos under fresh names
// in "pictures/", the rest read back and removed. A refusal is answered as the teacher reads
// it, in French, naming only the file she chose; its cause goes to the log. A refused file
// leaves `staging` removed.
Result<Read> read_notebook(const std::filesystem::path& archive, const std::filesystem::path& staging,
                           const Limits& limits = {});

// The prefix of a staging folder of an import in the data folder.
inline constexpr std::string_view staging_prefix = ".notebook-import-";

// True for a staging folder's name as read_notebook's command makes it.
bool is_staging_name(std::string_view name);

// True for a photo's name as read_notebook stages it: a UUID and the member's extension.
bool is_staged_picture_name(std::string_view name);

// An import's photos reach the data folder in three steps, so that a kill at any moment
// loses nothing imported and leaves no photo that nothing names:
//  1. place_pictures moves the photos the years name into `pictures`, once their names are
//     recorded (flushed) in the staging folder, before the database takes the import;
//  2. the database takes the import in one transaction;
//  3. settle_import keeps the photos the database names and deletes the others, placed or
//     still staged, then the staging folder. After a kill, the next start does it for every
//     staging folder that pending_imports lists, keeping what the database then names.
Status place_pictures(const std::filesystem::path& staging, const std::filesystem::path& pictures,
                      const std::vector<std::string>& names);

struct PendingImport {
    std::string staging;             // the folder's name in the data folder
    std::vector<std::string> names;  // its photos, placed or still staged
};

// The staging folders of `data_folder`, each with its photos.
std::vector<PendingImport> pending_imports(const std::filesystem::path& data_folder);

// Ends the import of `staging`: of its photos, those in `keep` stay in `pictures` (moved in
// if still staged), the others are deleted wherever they are; then the staging folder goes.
// Names in `keep` that are not the import's own are ignored. On a failure the staging folder
// stays, with the record of what was placed, for the next start.
Status settle_import(const std::filesystem::path& staging, const std::filesystem::path& pictures,
                     const std::vector<std::string>& keep);

}  // namespace pivoine::notebook
