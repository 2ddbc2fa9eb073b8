#pragma once
// Decodes a command's arguments by key and JSON type, producing the router's error texts:
//   invalid args `{key}` for command `{command}`: {reason}
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace pivoine {

class ArgReader {
public:
    ArgReader(std::string command, const Json& args);

    Result<std::string> string(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::int64_t> integer(std::string_view key) const;
    Result<Json> array(std::string_view key) const;
    Result<Json> object(std::string_view key) const;
    // Present with any JSON value (null included).
    Result<Json> any(std::string_view key) const;

    // Absent or null: std::nullopt. Present with another type: an error.
    Result<std::optional<std::string>> optional_string(std::string_view key) const;
    Result<std::optional<bool>> optional_boolean(std::string_view key) const;
    Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
    Result<std::optional<Json>> optional_object(std::string_view key) const;

    // The full error for `key` with a free reason.
    Error invalid(std::string_view key, std::string_view reason) const;
    Error missing(std::string_view key) const;
    Error wrong_type(std::string_view key, const Json& found, std::string_view expected) const;

    // How a received value is named in "invalid type: {found}, expected {expected}".
    static std::string describe(const Json& value);

    const std::string& command() const { return m_command; }

private:
    const Json* find(std::string_view key) const;

    std::string m_command;
    const Json& m_args;
};

}  // namespace pivoine
