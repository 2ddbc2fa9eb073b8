#pragma once
// Registers the application scheme (embedded pages) and the local-file scheme on a web
// context, both secure and CORS-enabled so that 'self', ES modules, fonts and
// crypto.randomUUID() behave as on any secure origin.
#include <webkit2/webkit2.h>

#include <memory>

#include "pictures/print_copy.h"

namespace pivoine {
class PageTable;
class WorkerPool;
}

namespace pivoine::desktop {

// What the local-file scheme needs besides the files: threads that reduce the pictures asked
// for the printer, and the copies already made.
struct FileScheme {
    WorkerPool& pool;
    std::shared_ptr<PrintCopies> copies = std::make_shared<PrintCopies>();
};

// `pages` and `files` must outlive the context.
void register_app_schemes(WebKitWebContext* context, const PageTable& pages, FileScheme& files);

}  // namespace pivoine::desktop
