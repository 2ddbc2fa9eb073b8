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

// The transport is a module of the program (libpivoine-desktop.so), loaded only to open windows;
// the program finds run_desktop through this one entry point, resolved by this name.
using DesktopEntry = int (*)(Host* host, const DesktopOptions* options);
inline constexpr char desktop_entry_name[] = "pivoine_desktop_run";

}  // namespace pivoine

extern "C" int pivoine_desktop_run(pivoine::Host* host, const pivoine::DesktopOptions* options);
