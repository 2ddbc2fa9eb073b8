#pragma once
// How JSON argument values become SQL values and how SQL result values become JSON.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <sqlite3.h>

#include "core/json.h"
#include "core/result.h"
#include "core/utf8.h"

namespace pivoine::sqlstore {

// One parameter ready to bind. Strings refer into the JSON argument they came from (which
// outlives the statement); arrays and objects own their compact JSON text.
using SqlParam = std::variant<std::nullptr_t, std::int64_t, std::string_view, std::string>;
using SqlParams = std::vector<SqlParam>;

// Converts every element of `values` (a JSON array) on its own. Numbers with a fraction or
// an exponent and integers beyond the signed 64-bit range have no SQL form here: they are
// refused rather than rounded or wrapped.
Result<SqlParams> convert_params(const Json& values);

// Binds by position; the count must equal the statement's parameter count.
Status bind_params(sqlite3_stmt* statement, const SqlParams& params);

// Appends the value of one column of the current row to `out` as compact JSON text, as
// to_compact_json would write it. TEXT that is not valid UTF-8 cannot travel as JSON, so it
// is an error rather than a reply that would fail later when read.
Status append_column_json(std::string& out, sqlite3_stmt* statement, int column);

using pivoine::is_valid_utf8;

}  // namespace pivoine::sqlstore
