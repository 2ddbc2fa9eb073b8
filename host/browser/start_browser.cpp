// Browser mode's start on the embedded pages, apart from the server so that the server's
// tests link without the page table.
#include <cstdio>

#include "browser/browser_server.h"
#include "core/logger.h"
#include "core/page_table.h"

namespace pivoine {

Result<std::unique_ptr<BrowserServer>> start_browser(Host& host, const BrowserOptions& options)
{
    auto server = std::make_unique<BrowserServer>(host, PageTable::embedded(), options);
    if (auto started = server->start(); !started)
        return std::move(started).error();
    std::printf("%s\n", server->address().c_str());
    std::fflush(stdout);
    log_info("browser", "browser mode listening on " + server->protocol().origin());
    return server;
}

}  // namespace pivoine
