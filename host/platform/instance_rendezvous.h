#pragma once
// Where a second start of the program finds the first: a per-user rendezvous named after the
// program's configuration folder (one run per folder, since both would work on the same data).
// On Linux a lock file and a socket in the user's private runtime folder, on Windows a named
// pipe that only the user may open; each side checks that the other runs as the same user.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"

namespace pivoine::platform {

// What the running program answers a second start.
enum class RendezvousAnswer {
    opened,  // it opened a window
    ending,  // it is ending: the second start may take over once it is gone
};

class InstanceRendezvous {
public:
    // Told on the rendezvous' thread when a second start asks for a window; may take its time.
    using Asked = std::function<RendezvousAnswer()>;

    // Takes the rendezvous `name`. Answers nothing when another run of this user holds it.
    static Result<std::unique_ptr<InstanceRendezvous>> claim(const std::string& name);

    // Given up when destroyed: a second start then takes it.
    virtual ~InstanceRendezvous() = default;
    InstanceRendezvous(const InstanceRendezvous&) = delete;
    InstanceRendezvous& operator=(const InstanceRendezvous&) = delete;

    // Starts answering second starts (until destroyed); those that came earlier wait.
    virtual void serve(Asked asked) = 0;

protected:
    InstanceRendezvous() = default;
};

// Asks the run holding the rendezvous `name` for a window; fails when none answers (it just
// ended) or the one answering is not this user's.
Result<RendezvousAnswer> ask_running_instance(const std::string& name);

// The rendezvous' name for this configuration folder: a digest of its path.
std::string rendezvous_name(const std::filesystem::path& config_folder);

}  // namespace pivoine::platform
