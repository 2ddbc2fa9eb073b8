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
// A child's chain of years is short; the repository follows at most as many.
inline constexpr int max_years = 50;
inline constexpr int max_pictures = 5000;

// Caps on what a file may hold, checked before anything is allocated or written for it.
struct Limits {
    std::uintmax_t archive = 2ull << 30;
    std::uintmax_t manifest = 1ull << 20;
    std::uintmax_t year = 16ull << 20;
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
// years, oldest first; `identifier` names this notebook for the duplicate check.
Result<Written> write_notebook(const std::filesystem::path& folder, std::string_view file_name,
                               const Json& years, const std::vector<Picture>& pictures,
                               std::string_view identifier, std::string_view pupil);

struct Read {
    Json manifest;                   // without its list of files
    Json years = Json::array();      // oldest first
    // Member → the photo's name in the staging folder's "pictures/" (a fresh one).
    Json pictures = Json::object();
};

// Reads and checks `archive` into `staging` (new, or empty): photos under fresh names
// in "pictures/", the rest read back and removed. Any fault fails with a French message and
// leaves `staging` removed.
Result<Read> read_notebook(const std::filesystem::path& archive, const std::filesystem::path& staging,
                           const Limits& limits = {});

// The prefix of a staging folder of an import in the data folder.
inline constexpr std::string_view staging_prefix = ".notebook-import-";

// True for a staging folder's name as read_notebook's command makes it.
bool is_staging_name(std::string_view name);

// Moves every photo of `staging` into `pictures` (never replacing a file) and removes the
// staging folder: done once the database holds the import.
Status place_pictures(const std::filesystem::path& staging, const std::filesystem::path& pictures);

// What an import killed midway left in `data_folder`: its photos are moved in (the database
// may name them; unused ones only take room), then the folder goes. Staging folders younger
// than `age` may be an import going on and are left.
void settle_leftover_staging(const std::filesystem::path& data_folder, std::chrono::seconds age);

}  // namespace pivoine::notebook
