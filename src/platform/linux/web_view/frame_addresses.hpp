#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <boost/json/object.hpp>

#include "bridge/channel_data.hpp"

namespace nuvro::linux_platform {

// One document's script context, as the DevTools events describe it.
struct DocumentContext {
  std::int64_t id = -1;   // reused across renderer processes
  std::string unique_id;  // never reused ("#<id>" from browsers that give none)
  std::string frame_id;
  // The document's own origin: "null" for a sandboxed document or one whose address carries none;
  // an about:blank frame's is its creator's.
  std::string origin;
  DocumentId document = 0;  // the web view's name for it; 0 for a context that is no document's own
};

// How the documents of the web view's frames come and go: `started` names a new one (on a session,
// in a frame) and `ended` hears that it is gone.
struct DocumentEvents {
  std::function<DocumentId(const std::string& session, const std::string& frame_id)> started;
  std::function<void(DocumentId)> ended;
};

// The address of every frame of a web view's sessions, and which frame and document each script
// context belongs to, from the DevTools events: so that a message a page posts is known by the
// document that sent it, and answers go to that document only.
class FrameAddresses {
 public:
  explicit FrameAddresses(DocumentEvents events = {}) : events_(std::move(events)) {}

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

  // The address of the document a script context runs in; nothing for an unknown context.
  std::optional<std::string> document_url(const std::string& session, std::int64_t context_id) const;
  // The script context `context_id` of the session, as it is now.
  std::optional<DocumentContext> context(const std::string& session, std::int64_t context_id) const;
  // The page's own script context of the document a frame shows now.
  std::optional<DocumentContext> frame_document(const std::string& session, const std::string& frame_id) const;
  // Where a document runs: its session and its script context.
  std::optional<std::pair<std::string, DocumentContext>> where(DocumentId document) const;

 private:
  using ContextKey = std::pair<std::string, std::int64_t>;                // (session, context id)
  void forget_context(std::map<ContextKey, DocumentContext>::iterator context);

  std::map<std::string, std::map<std::string, std::string>> frame_urls_;  // session -> frame -> address
  std::map<ContextKey, DocumentContext> contexts_;
  std::map<std::pair<std::string, std::string>, std::int64_t> frame_documents_;  // (session, frame) -> context
  std::map<DocumentId, ContextKey> documents_;
  DocumentEvents events_;
};

}  // namespace nuvro::linux_platform
