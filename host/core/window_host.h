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
    // Prints the page of window `label` to the PDF file `path` (A4, as the print dialog would),
    // without any dialog. `done` runs once, on the loop thread, when the file is complete.
    virtual void print_to_pdf(const std::string& label, const std::string& path, std::function<void(Status)> done) = 0;

    static std::string already_exists(std::string_view label)
    {
        std::string text = "a window with label `";
        text.append(label).append("` already exists");
        return text;
    }
};

}  // namespace pivoine
