#pragma once

namespace nuvro::linux_platform {

// Shows the missing-runtime notice as a GTK 3 message dialog (title "Error", error icon, OK,
// the content with its clickable link) and returns when the user closes it. GTK is loaded only
// here, at run time; without a display or without GTK nothing is shown.
void show_missing_runtime_dialog();

}  // namespace nuvro::linux_platform
