#include "printing/devtools_print.h"

#include "core/base64.h"

namespace pivoine {

namespace {

constexpr const char* failed_text = "le navigateur n'a pas pu écrire le PDF";

std::string text_of(const Json& object, const char* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

const char* const page_ready_script =
    "Promise.all([...document.images].map((image) => image.complete ? null : new Promise((settled) => {"
    "  image.addEventListener('load', settled, { once: true });"
    "  image.addEventListener('error', settled, { once: true });"
    "})).concat([document.fonts.ready])).then(() => document.readyState === 'complete')";

DevToolsPrint::DevToolsPrint(std::string url, std::uint64_t first_id) : m_url(std::move(url)), m_next_id(first_id) {}

std::string DevToolsPrint::command(const std::string& method, Json params, bool in_session)
{
    m_waiting_for = m_next_id++;
    Json message{{"id", m_waiting_for}, {"method", method}, {"params", std::move(params)}};
    if (in_session)
        message["sessionId"] = m_session;
    return to_compact_json(message);
}

DevToolsPrint::Step DevToolsPrint::begin()
{
    m_state = State::creating;
    return {{command("Target.createTarget", Json{{"url", "about:blank"}}, false)}, std::nullopt};
}

DevToolsPrint::Step DevToolsPrint::fail(std::string detail)
{
    m_detail = std::move(detail);
    Step step;
    // The tab goes with the print; its answer concerns no one.
    if (!m_target.empty())
        step.send.push_back(command("Target.closeTarget", Json{{"targetId", m_target}}, false));
    m_state = State::over;
    step.outcome = Result<std::string>(Error{failed_text});
    return step;
}

DevToolsPrint::Step DevToolsPrint::abandon(const std::string& why)
{
    if (m_state == State::over)
        return {};
    m_target.clear();  // nothing left to close
    return fail(why);
}

DevToolsPrint::Step DevToolsPrint::ready_check()
{
    m_state = State::readying;
    return {{command("Runtime.evaluate",
                     Json{{"expression", page_ready_script}, {"awaitPromise", true}, {"returnByValue", true}}, true)},
            std::nullopt};
}

DevToolsPrint::Step DevToolsPrint::receive(const Json& message)
{
    if (m_state == State::over || m_state == State::idle || !message.is_object())
        return {};
    if (auto method = message.find("method"); method != message.end() && method->is_string()) {
        const Json empty = Json::object();
        auto params_found = message.find("params");
        const Json& params = params_found != message.end() && params_found->is_object() ? *params_found : empty;
        const std::string name = method->get<std::string>();
        const bool ours = !m_session.empty() && text_of(message, "sessionId") == m_session;
        if (name == "Target.detachedFromTarget" && !m_session.empty() && text_of(params, "sessionId") == m_session)
            return fail("the tab was closed before it printed");
        if ((name == "Target.targetCrashed" && text_of(params, "targetId") == m_target) ||
            (ours && name == "Inspector.targetCrashed"))
            return fail("the tab crashed");
        if (ours && name == "Page.loadEventFired" && m_state == State::navigating) {
            m_loaded = true;
            if (m_navigated)
                return ready_check();
        }
        return {};
    }
    auto id = message.find("id");
    if (id == message.end() || !id->is_number_integer() || id->get<std::int64_t>() < 0 ||
        id->get<std::uint64_t>() != m_waiting_for)
        return {};
    if (auto error = message.find("error"); error != message.end()) {
        const std::string text = error->is_object() ? text_of(*error, "message") : std::string();
        return fail("the browser refused a command: " + (text.empty() ? error->dump() : text));
    }
    auto result = message.find("result");
    if (result == message.end() || !result->is_object())
        return fail("a reply without a result");
    return after_reply(*result);
}

DevToolsPrint::Step DevToolsPrint::after_reply(const Json& result)
{
    switch (m_state) {
    case State::creating:
        m_target = text_of(result, "targetId");
        if (m_target.empty())
            return fail("no tab was opened");
        m_state = State::attaching;
        return {{command("Target.attachToTarget", Json{{"targetId", m_target}, {"flatten", true}}, false)}, std::nullopt};
    case State::attaching:
        m_session = text_of(result, "sessionId");
        if (m_session.empty())
            return fail("the tab could not be reached");
        m_state = State::enabling;
        return {{command("Page.enable", Json::object(), true)}, std::nullopt};
    case State::enabling:
        m_state = State::navigating;
        return {{command("Page.navigate", Json{{"url", m_url}}, true)}, std::nullopt};
    case State::navigating:
        if (auto error = text_of(result, "errorText"); !error.empty())
            return fail("the page did not load: " + error);
        m_navigated = true;
        m_waiting_for = 0;  // the load event is awaited now
        if (m_loaded)
            return ready_check();
        return {};
    case State::readying: {
        auto value = result.find("result");
        const bool ready = value != result.end() && value->is_object() && value->value("value", Json()) == Json(true);
        if (!ready || result.contains("exceptionDetails"))
            return fail("the page did not say it was ready");
        m_state = State::printing;
        return {{command("Page.printToPDF",
                         Json{{"paperWidth", PdfPaper::width_in},
                              {"paperHeight", PdfPaper::height_in},
                              {"marginTop", PdfPaper::margin_in},
                              {"marginBottom", PdfPaper::margin_in},
                              {"marginLeft", PdfPaper::margin_in},
                              {"marginRight", PdfPaper::margin_in},
                              {"printBackground", true},
                              // The print window's own @page (A4, 10 mm) where it has one:
                              // Chromium then rounds the sheet to 595 × 842 points, as the
                              // desktop's is, rather than to 596 from the inches.
                              {"preferCSSPageSize", true}},
                         true)},
                std::nullopt};
    }
    case State::printing: {
        // The PDF's text may be tens of megabytes: read where it stands, not copied.
        auto data = result.find("data");
        const std::string_view text =
            data != result.end() && data->is_string() ? std::string_view(data->get_ref<const std::string&>()) : std::string_view();
        auto bytes = bytes_of_base64(text);
        if (!bytes || bytes->empty())
            return fail(bytes ? "an empty PDF" : "the PDF came garbled: " + bytes.error().message);
        if (!bytes->starts_with("%PDF-"))
            return fail("what came is not a PDF");
        Step step{{command("Target.closeTarget", Json{{"targetId", m_target}}, false)}, Result<std::string>(std::move(*bytes))};
        m_state = State::over;
        return step;
    }
    default:
        return {};
    }
}

}  // namespace pivoine
