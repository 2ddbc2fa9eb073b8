#pragma once
// A registered service: a command family addressed as "plugin:{name}|{command}".
#include <string>
#include <string_view>

#include "core/call.h"
#include "core/json.h"
#include "core/result.h"

namespace pivoine {

class Service {
public:
    virtual ~Service() = default;

    virtual std::string_view name() const = 0;

    // Run once at start-up, in registration order; a failure ends the start-up.
    virtual Status initialise() { return ok_status(); }

    // Handles one command of the family. Unknown names answer "command {name} not found".
    virtual void handle(const std::string& command, const Json& args, Responder responder) = 0;
};

}  // namespace pivoine
