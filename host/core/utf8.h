#pragma once
// Text as the program keeps it: UTF-8, checked wherever it comes from outside (a database
// column, a file name, an archive's member).
#include <string_view>

namespace pivoine {

// Well-formed UTF-8 as Unicode defines it: no overlong form, no surrogate, nothing above
// U+10FFFF. A NUL byte is valid (SQLite TEXT may hold one).
bool is_valid_utf8(std::string_view text);

}  // namespace pivoine
