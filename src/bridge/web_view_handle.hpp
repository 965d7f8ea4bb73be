#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/channel_data.hpp"

namespace nuvro {

// A web view, or one document of it, as the bridge reaches it from any thread: where a call came
// from, where its answers run, and where channel data waits for it. A document's handle runs
// scripts in that document and nowhere once it is gone; a web view's handle in its current top
// document.
class WebViewHandle {
 public:
  virtual ~WebViewHandle() = default;
  virtual const std::string& label() const = 0;
  virtual const std::string& window_label() const = 0;
  // Whether the web view still exists.
  virtual bool alive() const { return true; }
  // Runs a script there; the work is carried to the web view's thread.
  virtual void run_script(std::string script) = 0;
  // What the web view can take back: the longest script it runs, and the largest response body its
  // schemes deliver. Larger answers are refused with an error instead.
  virtual std::size_t longest_script() const { return SIZE_MAX; }
  virtual std::size_t largest_response() const { return SIZE_MAX; }
  // Sets a body aside for this document to fetch under a fresh data id; fails when the web view's
  // pending channel data would pass its bound.
  virtual Result<std::uint32_t> set_aside(std::string_view origin, ChannelBody body) = 0;
  // Takes back what a document of the web view with this origin had set aside under the data id.
  virtual std::optional<ChannelBody> take_set_aside(std::string_view origin, std::uint32_t data_id) = 0;
};

}  // namespace nuvro
