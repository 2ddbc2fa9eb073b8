#pragma once
#include <nlohmann/json.hpp>

namespace pivoine {
using Json = nlohmann::json;

// Compact JSON text, as every file and answer of the program is written.
// Invalid UTF-8 is replaced rather than thrown on, so no text can end the process.
inline std::string to_compact_json(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace pivoine
