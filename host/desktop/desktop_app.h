#pragma once
// The desktop transport: GTK 3 windows whose WebKitGTK web views show the embedded pages.
#include <optional>
#include <string>

namespace pivoine {

class Host;

struct DesktopOptions {
    bool automation = false;                  // --automation: let WebKitWebDriver drive the program
    std::optional<std::string> print_to_pdf;  // --print-to-pdf PATH: window.print() writes an A4 PDF there, no dialog
};

// Runs the desktop transport on the GLib loop until the last window closes; returns the exit code.
// Called by main after the services were registered and initialised (gtk_init is done here).
int run_desktop(Host& host, const DesktopOptions& options);

}  // namespace pivoine
