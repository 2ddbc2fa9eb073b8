#pragma once
// Registers the application scheme (embedded pages) and the local-file scheme on a web
// context, both secure and CORS-enabled so that 'self', ES modules, fonts and
// crypto.randomUUID() behave as on any secure origin.
#include <webkit2/webkit2.h>

namespace pivoine {
class PageTable;
}

namespace pivoine::desktop {

// `pages` must outlive the context.
void register_app_schemes(WebKitWebContext* context, const PageTable& pages);

}  // namespace pivoine::desktop
