#include "browser/browser_windows.h"

#include "browser/browser_protocol.h"
#include "platform/browser_process.h"
#include "platform/file_system.h"

namespace pivoine {

namespace {
// A reserved label that no page claimed within this delay is free again (the browser may
// have blocked the new window).
constexpr auto reservation_lifetime = std::chrono::seconds(15);
// An export prints one page at a time; a few more waiting are a page that asks again, never
// a reason to hold many copies of several megabytes.
constexpr std::size_t max_page_copies = 4;
}  // namespace

Status BrowserWindows::create_window(const app_config::WindowDefinition& definition)
{
    std::string label(definition.label);
    bool reserved = m_reserved == label && std::chrono::steady_clock::now() - m_reserved_at < reservation_lifetime;
    if (reserved || m_host.events().has_window(label))
        return Error{WindowHost::already_exists(label)};
    if (m_opener) {
        if (auto opened = m_opener(definition); !opened)
            return opened;
    } else {
        m_host.events().emit("__pivoine/open-window", Json{{"url", std::string(definition.page)}, {"label", label}},
                             std::string(app_config::main_window.label));
    }
    m_reserved = label;
    m_reserved_at = std::chrono::steady_clock::now();
    return ok_status();
}

Status BrowserWindows::maximize(const std::string&) { return ok_status(); }

Status BrowserWindows::set_title(const std::string& label, const std::string& title)
{
    m_host.events().emit("__pivoine/set-title", Json{{"title", title}}, label);
    return ok_status();
}

std::optional<std::filesystem::path> BrowserWindows::print_browser() const
{
    // A browser named in the settings is the only one tried: another found instead would
    // surprise whoever named it.
    if (m_print_browser) {
        std::error_code error;
        if (std::filesystem::is_regular_file(*m_print_browser, error))
            return m_print_browser;
        return std::nullopt;
    }
    return platform::find_chromium_browser();
}

Status BrowserWindows::can_print_to_pdf() const
{
    if (print_browser())
        return ok_status();
    return Error{"L'export en PDF n'est possible que dans l'application Pivoine installée sur l'ordinateur. "
                 "Dans le navigateur, utilisez « Imprimer » : la fenêtre d'impression du navigateur peut aussi "
                 "enregistrer le cahier en PDF."};
}

void BrowserWindows::print_to_pdf(const std::string&, const std::string& page_copy, const std::string& path,
                                  std::function<void(Status)> done)
{
    auto browser = print_browser();
    if (!browser || !m_page_copy_address) {
        done(can_print_to_pdf());
        return;
    }
    if (m_page_copies->size() >= max_page_copies) {
        done(Error{"un autre export est déjà en cours"});
        return;
    }
    if (!m_printer)
        m_printer = std::make_unique<HeadlessPrinter>(HeadlessPrinterOptions{*browser});
    std::string token = BrowserProtocol::random_secret();
    m_page_copies->emplace(token, page_copy);
    m_printer->print(m_page_copy_address(token), path_from_utf8(path),
                     [copies = m_page_copies, token, done = std::move(done)](Status printed) {
                         copies->erase(token);
                         done(std::move(printed));
                     });
}

const std::string* BrowserWindows::page_copy(std::string_view token) const
{
    auto found = m_page_copies->find(token);
    return found == m_page_copies->end() ? nullptr : &found->second;
}


void BrowserWindows::window_connected(const std::string& label)
{
    if (m_reserved == label)
        m_reserved.reset();
}

namespace {

std::string lower_case(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Whether a file dialog with these filters shows the file: its extension, in any letter case,
// is one of theirs (GTK's patterns are made case-insensitive the same way).
bool shown_by(const std::vector<PickerFilter>& filters, const std::string& path)
{
    if (filters.empty())
        return true;
    // The name as the system splits the path (on Windows after a backslash too).
    const std::string name = utf8_of(path_from_utf8(path).filename());
    const auto dot = name.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : lower_case(name.substr(dot + 1));
    for (const PickerFilter& filter : filters)
        for (const std::string& offered : filter.extensions)
            if (offered == "*" || (!extension.empty() && lower_case(offered) == extension))
                return true;
    return false;
}

Result<std::optional<std::string>> checked(const std::vector<PickerFilter>& filters, std::optional<std::string> path)
{
    if (path && !shown_by(filters, *path))
        return Error{"the picker's filters do not show " + *path};
    return path;
}

}  // namespace

void TestPicker::pick(const PickerRequest& request, Done done)
{
    if (!m_answers.empty()) {
        auto answer = std::move(m_answers.front());
        m_answers.pop_front();
        done(checked(request.filters, std::move(answer)));
        return;
    }
    m_waiting.emplace_back(request.filters, std::move(done));
}

void TestPicker::push_answer(std::optional<std::string> path)
{
    if (!m_waiting.empty()) {
        auto [filters, done] = std::move(m_waiting.front());
        m_waiting.pop_front();
        done(checked(filters, std::move(path)));
        return;
    }
    m_answers.push_back(std::move(path));
}

}  // namespace pivoine
