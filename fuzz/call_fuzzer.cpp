// A page's call as the transports receive it: the message's JSON text is read, then the call
// goes through the router to the commands and the SQL store bridge, whose argument decoding
// must answer every input with a value or an error text, exactly once.
//
// Commands that act outside the process (moving folders, opening the file manager, writing
// pictures where the input says) are decoded by the message reader but not run, and the bridge
// runs fixed statements on an in-memory database (store_arguments.h): a fuzzer must not be able
// to create or move files.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/call_message.h"
#include "safety/data_folder_commands.h"
#include "pictures/picture_commands.h"
#include "core/main_loop.h"
#include "core/router.h"
#include "sqlstore/sql_store.h"
#include "store_arguments.h"

namespace {

using namespace pivoine;

// The bridge, run synchronously on the in-memory database. `load` opens a file of its own.
class MemoryStoreService final : public Service {
public:
    std::string_view name() const override { return "sqlite-store"; }
    void handle(const std::string& command, const Json& args, Responder responder) override
    {
        if (command == "load") {
            responder.reject("not run by the fuzzer");
            return;
        }
        Json tamed = args;
        fuzz::tame_store_arguments(tamed, command.size());
        responder.answer(m_store.run(command, tamed));
    }

private:
    SqlStore m_store{[] { return std::filesystem::path("/nonexistent"); }};
};

bool acts_outside(std::string_view name)
{
    return name == "move_data" || name == "show_in_folder" || name == "copy_picture";
}

// Lives for the whole run, as the program's does.
Router& router()
{
    static Router instance = [] {
        Router made;
        register_picture_commands(made);
        register_data_folder_commands(made, [](const std::filesystem::path&) { return std::function<void()>([] {}); });
        made.add_service(std::make_shared<MemoryStoreService>());
        main_loop::bind_to_current_thread();
        return made;
    }();
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Router& table = router();
    auto message = read_call_message(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!message)
        return 0;
    const Call& call = message->call;
    if (acts_outside(call.name))
        return 0;
    int answers = 0;
    table.dispatch(call, Responder([&answers](Result<Json> result) {
        ++answers;
        // Every answer must be sendable back to the page.
        std::string text = result.ok() ? to_compact_json(*result) : to_compact_json(Json(result.error().message));
        if (text.empty())
            std::abort();
    }));
    // Everything reached here is synchronous: answered once, before dispatch returns.
    if (answers != 1)
        std::abort();
    return 0;
}
