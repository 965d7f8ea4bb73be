#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <boost/json/object.hpp>

namespace nuvro::linux_platform {

// One document's script context, as the DevTools events describe it.
struct DocumentContext {
  std::int64_t id = -1;   // reused across renderer processes
  std::string unique_id;  // never reused ("#<id>" from browsers that give none)
  std::string frame_id;
  bool opaque_origin = false;  // a sandboxed document, or one whose address carries no origin
};

// The address of every frame of a web view's sessions, and which frame and document each script
// context belongs to, from the DevTools events: so that a message a page posts is known by the
// document that sent it, and answers go to that document only.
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
  // The script context `context_id` of the session, as it is now.
  std::optional<DocumentContext> context(const std::string& session, std::int64_t context_id) const;
  // The page's own script context of the document a frame shows now.
  std::optional<DocumentContext> frame_document(const std::string& session, const std::string& frame_id) const;
  // Whether the document of that context is still there.
  bool alive(const std::string& session, const std::string& unique_id) const;

 private:
  using ContextKey = std::pair<std::string, std::int64_t>;                // (session, context id)
  std::map<std::string, std::map<std::string, std::string>> frame_urls_;  // session -> frame -> address
  std::map<ContextKey, DocumentContext> contexts_;
  std::map<std::pair<std::string, std::string>, std::int64_t> frame_documents_;  // (session, frame) -> context
  std::map<std::pair<std::string, std::string>, std::int64_t> unique_ids_;       // (session, unique id) -> context
};

}  // namespace nuvro::linux_platform
