#include <future>

#include "app/host.h"
#include "core/main_loop.h"

namespace pivoine {

namespace {
// Runs a window operation on the loop thread and waits for its outcome.
Status on_loop_and_wait(std::function<Status()> operation)
{
    auto promise = std::make_shared<std::promise<Status>>();
    auto future = promise->get_future();
    main_loop::post([promise, operation = std::move(operation)] { promise->set_value(operation()); });
    return future.get();
}
}  // namespace

void register_print_command(Host& host)
{
    host.router().add_async_command("print_notebook", [&host](const Json&, Responder responder) {
        host.pool().submit_call(responder, [&host, responder] {
            WindowHost* windows = host.window_host();
            if (!windows) {
                responder.reject("windows are not available");
                return;
            }
            const auto& definition = app_config::print_window;
            const std::string label(definition.label);
            auto created = on_loop_and_wait([windows, &definition] { return windows->create_window(definition); });
            if (!created) {
                responder.reject(created.error().message);
                return;
            }
            auto maximized = on_loop_and_wait([windows, label] { return windows->maximize(label); });
            if (!maximized) {
                responder.reject(maximized.error().message);
                return;
            }
            auto titled = on_loop_and_wait(
                [windows, label, &definition] { return windows->set_title(label, std::string(definition.title)); });
            if (!titled) {
                responder.reject(titled.error().message);
                return;
            }
            responder.resolve(nullptr);
        });
    });
}

}  // namespace pivoine
