#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "config/window_entry.hpp"

namespace nuvro {

// What pages receive of their window, made here for both platform layers, which only report what
// happened: each event's name, payload and audience. Sizes and positions are physical pixels.
struct WindowEvent {
  std::string_view name;
  boost::json::value payload;
  // The window's own listeners only, or the web view of its label's too (the drag events, which
  // the web view's drop target raises).
  bool for_web_view_too = false;
};

// A point in physical pixels, whole where the system gives whole ones.
struct PixelPoint {
  double x = 0;
  double y = 0;
};

namespace window_events {

// "bexil://resize" {width, height}: the client area's new size.
WindowEvent resized(std::int64_t width, std::int64_t height);
// "bexil://move" {x, y}: the window's outer position.
WindowEvent moved(std::int64_t x, std::int64_t y);
// "bexil://scale-change" {scaleFactor, size: {width, height}}.
WindowEvent scale_changed(double scale_factor, std::int64_t width, std::int64_t height);
// "bexil://focus" or "bexil://blur", with no payload.
WindowEvent focus_changed(bool focused);
// "bexil://theme-changed" "light" or "dark".
WindowEvent theme_changed(Theme theme);
// "bexil://drag-enter" {paths, position}; "bexil://drag-over" {position}; "bexil://drag-drop"
// {paths, position}; "bexil://drag-leave" with no payload.
WindowEvent drag_entered(const std::vector<std::string>& paths, PixelPoint position);
WindowEvent drag_moved(PixelPoint position);
WindowEvent dropped(const std::vector<std::string>& paths, PixelPoint position);
WindowEvent drag_left();

}  // namespace window_events

}  // namespace nuvro
