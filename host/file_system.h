#pragma once
// Small facts about files and folders shared by the commands, the log and the SQL store.
#include <filesystem>
#include <string>
#include <system_error>

namespace pivoine {

// The system's text for an error, as the pages show it: "{message} (os error {code})".
std::string system_error_text(const std::error_code& error);
std::string system_error_text(int error_number);

// True when `inner` names `folder` itself or something below it, component by component
// (so "/data/ab" is not inside "/data/a"). Both paths should be in one normal form.
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& folder);

// Makes a folder's entries (a rename into it, a new file) survive a power cut.
std::error_code sync_folder(const std::filesystem::path& folder);

}  // namespace pivoine
