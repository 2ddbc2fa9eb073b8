/*
 * Reads the options strictly by type, reporting a mismatch through the caller's reader so that the
 * error belongs to the command being run.
 */
#include "open_options.h"

namespace pivoine::sqlstore {

Result<OpenOptions> decode_open_options(const ArgReader& reader, const Json& options)
{
    if (!options.is_object())
        return reader.wrong_type("options", options, "a map");
    OpenOptions decoded;
    auto member = options.find("disable_foreign_keys");
    // The end test comes first because end() must not be dereferenced.
    if (member == options.end() || member->is_null())
        return decoded;
    if (!member->is_boolean())
        return reader.invalid("options", "invalid type: " + ArgReader::describe(*member) + ", expected a boolean");
    decoded.disable_foreign_keys = member->get<bool>();
    return decoded;
}

}  // namespace pivoine::sqlstore
