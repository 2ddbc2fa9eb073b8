#pragma once
// What the generic host services need of the host that owns them: the picker, the product web
// site, the worker pool, the event channel and the way to end the process. The host
// implements it; the services see nothing else of it.
#include <string>

namespace pivoine {

class EventHub;
class Picker;
class WorkerPool;

class ServiceHost {
public:
    virtual ~ServiceHost() = default;
    virtual Picker* picker() const = 0;
    virtual const std::string& website() const = 0;
    virtual WorkerPool& pool() = 0;
    virtual EventHub& events() = 0;
    // Asks the transport to end the process once the loop is idle.
    virtual void quit() = 0;
};

}  // namespace pivoine
