#pragma once
// `get_all_pictures`: the names in a folder.
#include <string>
#include <vector>

namespace pivoine {

// Every entry's bare name (files and folders alike, "." and ".." excluded) in the order the
// file system lists them. Names that are not valid UTF-8 cannot travel as JSON text and are
// skipped. A folder that cannot be listed writes "Error {error}" on standard output and
// gives an empty list.
std::vector<std::string> list_picture_names(const std::string& folder);

}  // namespace pivoine
