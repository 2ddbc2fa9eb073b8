#pragma once
// The `options` argument of `open` and `load`.
#include "core/arg_reader.h"
#include "core/json.h"
#include "core/result.h"

namespace pivoine::sqlstore {

struct OpenOptions {
    bool disable_foreign_keys = false;
};

// `options` must be an object whose `disable_foreign_keys` member, when present and not
// null, is a boolean; other members are ignored. Errors use the router's argument texts
// for the key `options`. (A member cannot be given twice: the JSON parser has already
// kept one of them.)
Result<OpenOptions> decode_open_options(const ArgReader& reader, const Json& options);

}  // namespace pivoine::sqlstore
