#pragma once
// window.print() in our web views: an A4 print operation, through the system print dialog or,
// for tests, straight into a PDF file.
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

namespace pivoine::desktop {

// WebKitGTK lays out the page on the paper of the print operation, whatever the page's own
// @page size says: a page that prints landscape has to tell the host.
enum class PageOrientation { portrait, landscape };

// Runs `operation` on A4 paper with 10 mm margins. With `pdf_path` it writes that file
// without any dialog; otherwise it shows the system print dialog over `parent`.
void print_page(WebKitPrintOperation* operation, GtkWindow* parent, const std::optional<std::string>& pdf_path,
                PageOrientation orientation = PageOrientation::portrait);

// The orientation a page asks for: "landscape" in its root element's data-print-orientation,
// portrait otherwise (or when the answer is not a text).
PageOrientation orientation_from_page(const char* asked);

// Runs `operation` into the PDF file `path` exactly as the dialog's "Print to File" would, and
// calls `done` once when the file is written or printing failed (also when the operation is
// dropped unfinished, for instance with its window).
void print_page_to_file(WebKitPrintOperation* operation, const std::string& path, std::function<void(Status)> done);

}  // namespace pivoine::desktop
