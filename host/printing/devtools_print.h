#pragma once
// One page printed to PDF by a headless browser through its DevTools protocol, apart from any
// pipe: what to send, and what each reply or event means. A tab of its own is opened on a blank
// page, the page is loaded, the host waits for its pictures and fonts as the print window waits
// before it prints, then the tab prints on A4 with the desktop's margins and is closed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace pivoine {

// A4 with 10 mm margins, in the protocol's inches: the paper of the desktop's print operation.
struct PdfPaper {
    static constexpr double width_in = 210.0 / 25.4;
    static constexpr double height_in = 297.0 / 25.4;
    static constexpr double margin_in = 10.0 / 25.4;
};

// Evaluated in the loaded page: resolves once every picture has loaded or failed and the fonts
// are ready (print-when-ready.ts's wait, the page's own scripts being off in a copy).
extern const char* const page_ready_script;

class DevToolsPrint {
public:
    // Prints `url`; the messages it sends are numbered from `first_id` on (one browser's
    // messages share one numbering).
    DevToolsPrint(std::string url, std::uint64_t first_id);

    // What one step gives: messages to send (each one JSON text, in order), and once the print
    // is over its outcome, the PDF's bytes or the French reason shown to the teacher.
    struct Step {
        std::vector<std::string> send;
        std::optional<Result<std::string>> outcome;
    };

    Step begin();
    // A message from the browser: a reply (by id) or an event (of this tab's session, or of
    // the browser's). Messages that concern other prints are ignored.
    Step receive(const Json& message);
    // The browser ended or stopped answering: the print fails.
    Step abandon(const std::string& why);

    bool over() const { return m_state == State::over; }
    // The next free message number once this print is over.
    std::uint64_t next_id() const { return m_next_id; }
    // What went wrong, in the protocol's terms, for the log.
    const std::string& detail() const { return m_detail; }

private:
    enum class State { idle, creating, attaching, enabling, navigating, readying, printing, over };

    std::string command(const std::string& method, Json params, bool in_session);
    Step fail(std::string detail);
    Step after_reply(const Json& result);
    Step ready_check();

    std::string m_url;
    std::uint64_t m_next_id;
    std::uint64_t m_waiting_for = 0;
    State m_state = State::idle;
    std::string m_target;
    std::string m_session;
    bool m_navigated = false;  // the navigation's reply came
    bool m_loaded = false;     // the page's load event came
    std::string m_detail;
};

}  // namespace pivoine
