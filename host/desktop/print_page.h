#pragma once
// window.print() in our web views: an A4 print operation, through the system print dialog or,
// for tests, straight into a PDF file.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace pivoine::desktop {

// Runs `operation` on A4 paper with 10 mm margins. With `pdf_path` it writes that file
// without any dialog; otherwise it shows the system print dialog over `parent`.
void print_page(WebKitPrintOperation* operation, GtkWindow* parent, const std::optional<std::string>& pdf_path);

}  // namespace pivoine::desktop
