#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <boost/json/object.hpp>

namespace nuvro::linux_platform {

// The address of every frame of a web view's sessions, and which frame each script context
// belongs to, from the DevTools events: so that a message a page posts is known by the address
// of the document that sent it.
class FrameAddresses {
 public:
  // The frames that committed before a session was watched, from its frame tree.
  void record_tree(const std::string& session, const boost::json::object& tree);
  // Page.frameNavigated; returns the frame's new address.
  std::string navigated(const std::string& session, const boost::json::object& frame);
  // Page.navigatedWithinDocument.
  void navigated_within_document(const std::string& session, const std::string& frame_id, const std::string& url);
  // Runtime.executionContextCreated, Destroyed and Cleared.
  void context_created(const std::string& session, const boost::json::object& context);
  void context_destroyed(const std::string& session, std::int64_t context_id);
  void contexts_cleared(const std::string& session);
  // A session that went away.
  void forget(const std::string& session);

  std::string frame_url(const std::string& session, const std::string& frame_id) const;
  // The address of the document a script context runs in; nothing for an unknown context.
  std::optional<std::string> document_url(const std::string& session, std::int64_t context_id) const;

 private:
  std::map<std::string, std::map<std::string, std::string>> frame_urls_;        // session -> frame -> address
  std::map<std::pair<std::string, std::int64_t>, std::string> context_frames_;  // (session, context) -> frame
};

}  // namespace nuvro::linux_platform
