#pragma once
// The file and folder picker on the desktop's own chooser (GtkFileChooserNative, which goes
// through the desktop portal when there is one).
#include <gtk/gtk.h>

#include <functional>

#include "core/picker.h"

namespace pivoine::desktop {

class NativePicker final : public Picker {
public:
    // `parent` answers the window the chooser belongs to at the time it opens (may be null).
    explicit NativePicker(std::function<GtkWindow*()> parent) : m_parent(std::move(parent)) {}

    void pick(const PickerRequest& request, Done done) override;

private:
    std::function<GtkWindow*()> m_parent;
};

}  // namespace pivoine::desktop
