#pragma once
// The generic services granted to the pages (files, paths, picker, web requests, opening
// with the system, process, application, operating system, events). They travel by the
// host's own route, "host:{service}|{operation}", each limited by its grant and scope.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/call.h"
#include "core/service_host.h"

namespace pivoine {

class WebClients;

class HostServices {
public:
    static constexpr std::string_view prefix = "host:";

    explicit HostServices(ServiceHost& host);
    ~HostServices();

    void handle(const Call& call, Responder responder);

    // Path resolution against a base directory code (21: application configuration
    // directory, 17: resource directory).
    static Result<std::string> resolve_path(std::string_view path, std::int64_t base_directory);

private:
    using Operation = std::function<void(const Json& args, Responder responder)>;
    void add(std::string service, std::string operation, Operation body);
    void add_sync(std::string service, std::string operation, std::function<Result<Json>(const Json&)> body);

    void add_file_services();
    void add_path_services();
    void add_other_services();

    ServiceHost& m_host;
    std::map<std::string, std::map<std::string, Operation>> m_table;
    std::unique_ptr<WebClients> m_web;
};

}  // namespace pivoine
