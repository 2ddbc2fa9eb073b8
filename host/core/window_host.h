#pragma once
// What a transport offers for windows. The desktop makes real windows; browser mode asks
// the main page to open a browser window. Called on the loop thread.
#include <functional>
#include <string>

#include "core/app_config.h"
#include "core/result.h"

namespace pivoine {

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // Fails with "a window with label `{label}` already exists" when the label is taken.
    virtual Status create_window(const app_config::WindowDefinition& definition) = 0;
    virtual Status maximize(const std::string& label) = 0;
    virtual Status set_title(const std::string& label, const std::string& title) = 0;

    // Whether this transport can write a window's page to a PDF file; the failure is the
    // French text shown to the teacher.
    virtual Status can_print_to_pdf() const = 0;
    // Whether this transport prints a copy of the page, sent by the window with each file,
    // rather than the window itself, which it cannot reach (browser mode: the window is a tab
    // of the teacher's browser).
    virtual bool prints_page_copy() const { return false; }
    // Prints the page of window `label` to the PDF file `path` (A4, as the print dialog would),
    // without any dialog: the window's own page, or the HTML `page_copy` it sent when the
    // transport prints copies. `done` runs once, on the loop thread, when the file is complete.
    virtual void print_to_pdf(const std::string& label, const std::string& page_copy, const std::string& path,
                              std::function<void(Status)> done) = 0;

    static std::string already_exists(std::string_view label)
    {
        std::string text = "a window with label `";
        text.append(label).append("` already exists");
        return text;
    }
};

}  // namespace pivoine
