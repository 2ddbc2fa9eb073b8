// The SQL store bridge on an in-memory database: JSON argument values become SQL values,
// statements run, and result values become JSON again. The query texts come from a fixed
// list (store_arguments.h), the arguments and parameters from the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.h"
#include "sqlstore/sql_store.h"
#include "store_arguments.h"

namespace {

using namespace pivoine;
using fuzz::fixed_query;

const std::string database(fuzz::memory_database);

SqlStore& store()
{
    static SqlStore instance([] { return std::filesystem::path("/nonexistent"); });
    static const bool opened = [] {
        (void)instance.run("open", Json{{"dbPath", database}, {"options", Json::object()}});
        (void)instance.run("execute", Json{{"dbPath", database}, {"query", "CREATE TABLE value (a, b)"}, {"params", Json::array()}});
        return true;
    }();
    (void)opened;
    return instance;
}

void answer_must_serialise(const Result<Json>& result)
{
    if (result.ok() && to_compact_json(*result).empty())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    SqlStore& bridge = store();
    const std::size_t seed = data[0];
    auto parsed = parse_json(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), 64);
    if (!parsed)
        return 0;
    Json input = std::move(parsed).value();

    if (input.is_object()) {
        // A whole argument object, as a page would send it, to each statement command.
        for (std::string_view command : {"select", "execute", "batch", "set_pragma", "close", "open"}) {
            Json args = input;
            fuzz::tame_store_arguments(args, seed);
            answer_must_serialise(bridge.run(command, args));
        }
        // "close" may have closed it: the next input finds the database as the first did.
        (void)bridge.run("open", Json{{"dbPath", database}, {"options", Json::object()}});
        (void)bridge.run("execute", Json{{"dbPath", database}, {"query", "CREATE TABLE IF NOT EXISTS value (a, b)"}, {"params", Json::array()}});
        return 0;
    }

    // Parameters for a statement of the list, then the same values one by one through a
    // select, which must give every string, integer and null back unchanged.
    Json params = input.is_array() ? input : Json::array({input});
    answer_must_serialise(bridge.run("execute", Json{{"dbPath", database}, {"query", fixed_query(seed)}, {"params", params}}));
    answer_must_serialise(bridge.run("select", Json{{"dbPath", database}, {"query", fixed_query(seed + 1)}, {"params", params}}));
    answer_must_serialise(bridge.run("batch", Json{{"dbPath", database}, {"queries", Json::array({Json::array({fixed_query(seed), params}), Json::array({fixed_query(seed + 3), params})})}}));

    for (const Json& value : params) {
        auto echoed = bridge.run("select", Json{{"dbPath", database}, {"query", "SELECT ?1 AS a"}, {"params", Json::array({value})}});
        const bool plain = value.is_null() || value.is_string() || value.is_number_integer() || value.is_boolean();
        if (!echoed.ok() || !plain)
            continue;
        const Json& back = (*echoed)[0]["a"];
        const Json expected = value.is_boolean() ? Json(value.get<bool>() ? 1 : 0) : value;
        if (back != expected)
            std::abort();
    }
    // The table stays small whatever the input inserts.
    (void)bridge.run("execute", Json{{"dbPath", database}, {"query", "DELETE FROM value"}, {"params", Json::array()}});
    return 0;
}
