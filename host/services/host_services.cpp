#include "services/host_services.h"

#include "core/app_config.h"
#include "core/arg_reader.h"
#include "core/event_hub.h"
#include "core/logger.h"
#include "core/picker.h"
#include "core/worker_pool.h"
#include "core/main_loop.h"
#include "platform/platform.h"
#include "services/web_clients.h"

namespace pivoine {

HostServices::HostServices(ServiceHost& host) : m_host(host), m_web(std::make_unique<WebClients>())
{
    add_file_services();
    add_path_services();
    add_other_services();
}

HostServices::~HostServices() = default;

void HostServices::add(std::string service, std::string operation, Operation body)
{
    m_table[std::move(service)][std::move(operation)] = std::move(body);
}

void HostServices::add_sync(std::string service, std::string operation, std::function<Result<Json>(const Json&)> body)
{
    add(std::move(service), std::move(operation),
        [body = std::move(body)](const Json& args, Responder responder) { responder.answer(body(args)); });
}

void HostServices::handle(const Call& call, Responder responder)
{
    std::string_view rest = std::string_view(call.name).substr(prefix.size());
    auto bar = rest.find('|');
    std::string service(rest.substr(0, bar));
    std::string operation = bar == std::string_view::npos ? std::string() : std::string(rest.substr(bar + 1));
    auto found_service = m_table.find(service);
    auto found = found_service == m_table.end() ? nullptr : &found_service->second;
    if (!found || !found->contains(operation)) {
        responder.reject("operation `" + operation + "` of service `" + service + "` is not granted");
        return;
    }
    found->at(operation)(call.args, std::move(responder));
}

void HostServices::add_other_services()
{
    // Picker: one file (with name filters) or one folder.
    add("dialog", "open", [this](const Json& args, Responder responder) {
        ArgReader reader("open", args);
        auto options = reader.optional_object("options");
        if (!options) {
            responder.reject(options.error().message);
            return;
        }
        const Json given = options->value_or(Json::object());
        // Each option is read with its type checked: a page's wrong type is an argument error.
        ArgReader option("open", given);
        auto directory = option.optional_boolean("directory");
        auto multiple = option.optional_boolean("multiple");
        auto title = option.optional_string("title");
        for (const Error* error : {directory ? nullptr : &directory.error(), multiple ? nullptr : &multiple.error(),
                                   title ? nullptr : &title.error()}) {
            if (error) {
                responder.reject(error->message);
                return;
            }
        }
        PickerRequest request;
        request.directory = directory->value_or(false);
        request.multiple = multiple->value_or(false);
        request.title = title->value_or(std::string());
        if (given.contains("defaultPath") && given["defaultPath"].is_string())
            request.default_path = given["defaultPath"].get<std::string>();
        if (given.contains("filters") && given["filters"].is_array()) {
            for (const auto& filter : given["filters"]) {
                if (!filter.is_object())
                    continue;
                PickerFilter entry{filter.contains("name") && filter["name"].is_string() ? filter["name"].get<std::string>()
                                                                                       : std::string(),
                                   {}};
                if (filter.contains("extensions") && filter["extensions"].is_array())
                    for (const auto& extension : filter["extensions"])
                        if (extension.is_string())
                            entry.extensions.push_back(extension.get<std::string>());
                request.filters.push_back(std::move(entry));
            }
        }
        Picker* picker = m_host.picker();
        // The teacher reads these: the cause goes to the log.
        if (!picker) {
            responder.reject("Aucune fenêtre de choix de fichier n'est disponible ici.");
            return;
        }
        picker->pick(request, [responder](Result<std::optional<std::string>> picked) {
            if (!picked) {
                log_warn("services", "the file picker failed: " + picked.error().message);
                responder.reject("La fenêtre de choix de fichier n'a pas pu s'ouvrir. Réessayez ; si cela recommence, redémarrez Pivoine.");
                return;
            }
            responder.resolve(picked->has_value() ? Json(**picked) : Json(nullptr));
        });
    });

    // Web requests, limited to the product web site.
    add_sync("http", "createClient", [this](const Json&) -> Result<Json> { return Json(m_web->create()); });
    add_sync("http", "dropClient", [this](const Json& args) -> Result<Json> {
        ArgReader reader("dropClient", args);
        auto id = reader.integer("rid");
        if (!id)
            return std::move(id).error();
        m_web->drop(*id);
        return Json(nullptr);
    });
    add("http", "httpRequest", [this](const Json& args, Responder responder) {
        ArgReader reader("httpRequest", args);
        auto client = reader.integer("clientId");
        auto url = reader.string("url");
        auto method = reader.optional_string("method");
        auto timeout = reader.optional_integer("timeout");
        for (const Error* error : {client ? nullptr : &client.error(), url ? nullptr : &url.error(),
                                   method ? nullptr : &method.error(), timeout ? nullptr : &timeout.error()}) {
            if (error) {
                responder.reject(error->message);
                return;
            }
        }
        if (!m_web->exists(*client)) {
            responder.reject("no web client with id " + std::to_string(*client));
            return;
        }
        if (method->value_or("GET") != "GET") {
            responder.reject("only GET requests are granted");
            return;
        }
        // Refused at once, before any traffic, when outside the scope.
        if (!app_config::web_request_allowed(*url, m_host.website())) {
            responder.reject("url not allowed on the configured scope: " + *url);
            return;
        }
        long seconds = static_cast<long>(timeout->value_or(30));
        m_host.pool().submit_call(responder, [responder, target = *url, site = m_host.website(), seconds] {
            auto response = WebClients::get(target, site, seconds);
            if (!response) {
                responder.reject(response.error().message);
                return;
            }
            responder.resolve(Json{{"status", response->status}, {"ok", response->status >= 200 && response->status < 300},
                                   {"data", response->body}});
        });
    });

    // Opening an address with the system's default handler.
    add_sync("shell", "open", [](const Json& args) -> Result<Json> {
        ArgReader reader("open", args);
        auto target = reader.string("path");
        if (!target)
            return std::move(target).error();
        if (!app_config::open_target_allowed(*target))
            return Error{"scoped command argument at position 0 was found, but failed regex validation ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+"};
        auto opened = platform::open_with_default_handler(*target);
        if (!opened)
            return std::move(opened).error();
        return Json(nullptr);
    });

    add_sync("process", "relaunch", [this](const Json&) -> Result<Json> {
        auto spawned = platform::spawn_new_instance();
        if (!spawned)
            return std::move(spawned).error();
        main_loop::post([this] { m_host.quit(); });
        return Json(nullptr);
    });
    add_sync("process", "exit", [this](const Json&) -> Result<Json> {
        main_loop::post([this] { m_host.quit(); });
        return Json(nullptr);
    });

    add_sync("app", "getVersion", [](const Json&) -> Result<Json> { return Json(std::string(app_config::package_version)); });
    // The product web site's address, or an empty text when the build names none.
    add_sync("app", "getWebsite", [this](const Json&) -> Result<Json> { return Json(m_host.website()); });
    add_sync("app", "getName", [](const Json&) -> Result<Json> { return Json(std::string(app_config::package_name)); });
    add_sync("os", "platform", [](const Json&) -> Result<Json> { return Json(std::string(platform::name())); });

    add_sync("event", "emit", [this](const Json& args) -> Result<Json> {
        ArgReader reader("emit", args);
        auto event = reader.string("event");
        if (!event)
            return std::move(event).error();
        auto target = reader.optional_string("target");
        if (!target)
            return std::move(target).error();
        Json payload = args.is_object() && args.contains("payload") ? args["payload"] : Json(nullptr);
        m_host.events().emit(*event, std::move(payload), *target);
        return Json(nullptr);
    });
}

}  // namespace pivoine
