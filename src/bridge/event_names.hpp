#pragma once

#include <string_view>

// The names of the events the shell raises toward pages.
namespace nuvro::event_names {

inline constexpr std::string_view resize = "bexil://resize";
inline constexpr std::string_view move = "bexil://move";
inline constexpr std::string_view close_requested = "bexil://close-requested";
inline constexpr std::string_view destroyed = "bexil://destroyed";
inline constexpr std::string_view focus = "bexil://focus";
inline constexpr std::string_view blur = "bexil://blur";
inline constexpr std::string_view scale_change = "bexil://scale-change";
inline constexpr std::string_view theme_changed = "bexil://theme-changed";
inline constexpr std::string_view drag_enter = "bexil://drag-enter";
inline constexpr std::string_view drag_over = "bexil://drag-over";
inline constexpr std::string_view drag_drop = "bexil://drag-drop";
inline constexpr std::string_view drag_leave = "bexil://drag-leave";
inline constexpr std::string_view window_created = "bexil://window-created";
inline constexpr std::string_view webview_created = "bexil://webview-created";

}  // namespace nuvro::event_names
