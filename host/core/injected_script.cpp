#include "core/injected_script.h"

#include "core/json.h"

namespace pivoine {

namespace {

std::string js_string(std::string_view text)
{
    return to_compact_json(Json(std::string(text)));
}

}  // namespace

std::string injected_script(Transport transport, std::string_view label, BrowserPage page)
{
    // Local files: the path follows the prefix, percent-encoded as one component.
    const std::string file_prefix = transport == Transport::Desktop ? std::string("pivoine-file://localhost/")
                                                                    : std::string(page.base) + "__pivoine/file/";
    std::string script = "(() => {\n"
                         "  if (window.pivoineHost) return;\n"
                         "  const label = " + js_string(label) + ";\n"
                         "  const filePrefix = " + js_string(file_prefix) + ";\n";
    script += R"JS(
  const listeners = new Map();
  let nextListener = 1;
  const deliver = (event, payload) => {
    for (const [, entry] of listeners) {
      if (entry.event !== event) continue;
      try { entry.handler({ event, payload }); } catch (error) { console.error(error); }
    }
  };
)JS";
    if (transport == Transport::Desktop) {
        script += R"JS(
  // Sent as one JSON text, as browser mode sends it: WebKit's own copy of a message object
  // never settles the call when the object is a proxy (a page's reactive state, say).
  const send = async (name, args) => {
    const reply = await window.webkit.messageHandlers.pivoine.postMessage(JSON.stringify({ name, args: args ?? {}, label }));
    const answer = typeof reply === 'string' ? JSON.parse(reply) : reply;
    if (answer && Object.prototype.hasOwnProperty.call(answer, 'error')) throw answer.error;
    return answer ? answer.value : null;
  };
  // The handler exists only when the program traces its start (PIVOINE_TRACE_STARTUP=1).
  const markStartup = (stage) => { window.webkit.messageHandlers.pivoineStartup?.postMessage(String(stage)); };
)JS";
    } else {
        script += "  const page = " + js_string(page.id) + ";\n";
        script += "  const base = " + js_string(page.base) + ";\n";
        script += R"JS(
  // Numbered when sent: fetches may arrive in any order, the host restores the page's.
  let sent = 0;
  const send = async (name, args) => {
    const seq = ++sent;
    const response = await fetch(base + '__pivoine/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ name, args: args ?? {}, label, page, seq }),
      credentials: 'same-origin',
    });
    // Read by the teacher when it ends an operation: plain French.
    if (response.status === 413) throw 'Cette opération envoie plus de données que Pivoine n’en accepte en une fois.';
    if (!response.ok) throw `Pivoine a refusé cette opération (code ${response.status}).`;
    const answer = await response.json();
    if (Object.prototype.hasOwnProperty.call(answer, 'error')) throw answer.error;
    return answer.value;
  };
  const markStartup = () => {};
  const stream = new EventSource(base + '__pivoine/events?label=' + encodeURIComponent(label));
  stream.onmessage = (message) => {
    try {
      const { event, payload } = JSON.parse(message.data);
      if (event === '__pivoine/open-window') {
        if (label === 'main') window.open(base + payload.url.replace(/^\//, ''), payload.label);
      } else if (event === '__pivoine/set-title') {
        document.title = payload.title;
      } else if (!event.startsWith('__pivoine/')) {
        deliver(event, payload);
      }
    } catch (error) { console.error(error); }
  };
)JS";
    }
    script += R"JS(
  Object.defineProperty(window, 'pivoineHost', {
    value: Object.freeze({
      label,
      invoke: (name, args) => send(name, args),
      listen: async (event, handler) => {
        const id = nextListener++;
        listeners.set(id, { event, handler });
        return () => { listeners.delete(id); };
      },
      emit: (event, payload, target) => send('host:event|emit', { event, payload: payload ?? null, target: target ?? null }),
      convertFileSrc: (path) => filePrefix + encodeURIComponent(path),
      markStartup,
      __deliver: deliver,
    }),
    configurable: false,
    writable: false,
  });
})();
)JS";
    return script;
}

}  // namespace pivoine
