#pragma once
// A browser of Chromium's family (Microsoft Edge on Windows, Chromium here) found on this
// machine and started with its DevTools protocol on a pair of pipes (the browser reads the
// host's messages on its descriptor 3 and writes its own on 4): no port that another user of
// the machine could reach. What is said on the pipes is the printing folder's business.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace pivoine::platform {

// The browser this system offers for printing pages: on Windows Edge, from the registered
// application paths (msedge.exe, the user's then the machine's); here the first of Chromium's
// names found on PATH. Nothing when there is none.
std::optional<std::filesystem::path> find_chromium_browser();

// Whether the program runs with the administrator's identity (root): Chromium's sandbox refuses
// to start so, and must then be turned off. Never on Windows.
bool running_as_root();

// A browser started by the program. Ended (killed, then waited for) when destroyed.
class BrowserProcess {
public:
    virtual ~BrowserProcess() = default;

    // Starts `program` with `arguments`, the pipes in place and nothing else of the program's
    // open files or handles.
    static Result<std::unique_ptr<BrowserProcess>> start(const std::filesystem::path& program,
                                                         const std::vector<std::string>& arguments);

    // Writes all of `bytes` to the browser. From one thread at a time.
    virtual Status write(std::string_view bytes) = 0;
    // Reads what the browser wrote, waiting for it: 0 once the browser closed its end (it
    // ended). From one thread at a time, which may be another than the writer's.
    virtual Result<std::size_t> read(std::span<char> into) = 0;
    // Ends the browser at once (a read waiting then answers 0). From any thread, more than once.
    virtual void kill() = 0;
};

}  // namespace pivoine::platform
