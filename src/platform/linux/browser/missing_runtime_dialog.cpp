/*
 * Shows a modal GTK error box without linking the program to GTK: the library is opened at run
 * time and its functions are looked up by name. Each condition that rules the dialog out, from a
 * missing display to a failed initialisation, returns quietly before a window is made. The call
 * blocks until the user answers.
 */
#include "platform/linux/browser/missing_runtime_dialog.hpp"

#include <dlfcn.h>

#include <cstdlib>

#include "shell/missing_runtime_notice.hpp"

namespace nuvro::linux_platform {
namespace {

// The few GTK 3 entry points the dialog uses, as GTK documents them.
using GtkInitCheck = int (*)(int*, char***);
using GtkMessageDialogNew = void* (*)(void* parent, int flags, int type, int buttons, const char* format, ...);
using GtkMessageDialogSetMarkup = void (*)(void* dialog, const char* markup);
using GtkWindowSetTitle = void (*)(void* window, const char* title);
using GtkDialogRun = int (*)(void* dialog);
using GtkWidgetDestroy = void (*)(void* widget);
using GtkEventsPending = int (*)();
using GtkMainIteration = int (*)();

constexpr int gtk_dialog_modal = 1;
constexpr int gtk_message_error = 3;
constexpr int gtk_buttons_ok = 1;

template <class F>
F symbol(void* library, const char* name) {
  // A name the library lacks gives null, which the caller checks before its first call.
  return reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

void show_missing_runtime_dialog() {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
  void* gtk = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!gtk) return;
  const auto init_check = symbol<GtkInitCheck>(gtk, "gtk_init_check");
  const auto dialog_new = symbol<GtkMessageDialogNew>(gtk, "gtk_message_dialog_new");
  const auto set_markup = symbol<GtkMessageDialogSetMarkup>(gtk, "gtk_message_dialog_set_markup");
  const auto set_title = symbol<GtkWindowSetTitle>(gtk, "gtk_window_set_title");
  const auto run = symbol<GtkDialogRun>(gtk, "gtk_dialog_run");
  const auto destroy = symbol<GtkWidgetDestroy>(gtk, "gtk_widget_destroy");
  const auto events_pending = symbol<GtkEventsPending>(gtk, "gtk_events_pending");
  const auto main_iteration = symbol<GtkMainIteration>(gtk, "gtk_main_iteration");
  // `init_check` is called last, once the pointers are known to be there. It reports failure by
  // its result, where `gtk_init` would end the program.
  if (!init_check || !dialog_new || !set_markup || !set_title || !run || !destroy || !events_pending ||
      !main_iteration || !init_check(nullptr, nullptr))
    return;  // GTK cannot be used here: the notice is not shown

  // No format is passed, and the content is set as markup afterwards, so a percent sign in it is
  // not read as a conversion.
  void* dialog = dialog_new(nullptr, gtk_dialog_modal, gtk_message_error, gtk_buttons_ok, nullptr);
  set_markup(dialog, missing_runtime_content().c_str());
  set_title(dialog, std::string(missing_runtime_title).c_str());
  run(dialog);  // the label opens a clicked link in the default browser and the dialog stays
  // No main loop runs after this, so the events still pending are worked off here for the window
  // to leave the screen.
  destroy(dialog);
  while (events_pending()) main_iteration();
}

}  // namespace nuvro::linux_platform
