/*
 * Tracks, per DevTools session, which address each frame shows and which script contexts live in
 * it, so that a context or document id can be traced back to its frame. Navigation events and the
 * frame tree fill the addresses; context events fill three linked maps: contexts by session and
 * id, a frame's current document context, and document ids back to contexts. Removal of a context
 * goes through forget_context, which keeps those maps in agreement and reports the end of a
 * document that was reported as started.
 */
#include "platform/linux/web_view/frame_addresses.hpp"

#include <iterator>

#include "platform/linux/browser/devtools_json.hpp"

namespace nuvro::linux_platform {

using namespace devtools;
namespace json = boost::json;

// Adds just the frames not yet known: an address already recorded from a navigation stays, even if
// the tree gives another. Child frames are recorded under the same session.
void FrameAddresses::record_tree(const std::string& session, const json::object& tree) {
  const json::object& frame = object_of(tree, "frame");
  const std::string id = text_of(frame, "id");
  if (!id.empty() && !frame_urls_[session].contains(id))
    frame_urls_[session][id] = text_of(frame, "url") + text_of(frame, "urlFragment");
  if (const json::value* children = tree.if_contains("childFrames"); children && children->is_array())
    for (const json::value& child : children->as_array())
      if (child.is_object()) record_tree(session, child.as_object());
}

std::string FrameAddresses::navigated(const std::string& session, const json::object& frame) {
  std::string url = text_of(frame, "url") + text_of(frame, "urlFragment");
  frame_urls_[session][text_of(frame, "id")] = url;
  return url;
}

void FrameAddresses::navigated_within_document(const std::string& session, const std::string& frame_id,
                                               const std::string& url) {
  frame_urls_[session][frame_id] = url;
}

void FrameAddresses::context_created(const std::string& session, const json::object& context) {
  const std::int64_t id = integer_of(context, "id");
  if (id < 0) return;
  // This has to precede the writes below, which would otherwise replace the old entry without its
  // document being reported as ended.
  context_destroyed(session, id);  // ids come back after a renderer process is replaced
  const json::object& aux = object_of(context, "auxData");
  std::string origin = text_of(context, "origin");
  // "null" is how an opaque origin is serialised, so a context without a usable origin is treated
  // as one.
  if (origin.empty() || origin == "://") origin = "null";
  DocumentContext document{id, text_of(context, "uniqueId"), text_of(aux, "frameId"), std::move(origin), 0};
  // Browsers before unique context ids: the id, marked so, stands in.
  if (document.unique_id.empty()) document.unique_id = "#" + std::to_string(id);
  // A frame's own script context is its document; other worlds are not.
  const json::value* is_default = aux.if_contains("isDefault");
  if (is_default && is_default->is_bool() && is_default->get_bool() && !document.frame_id.empty()) {
    frame_documents_[{session, document.frame_id}] = id;
    // The handler runs before the context is stored, so a lookup made from inside it does not find
    // the new document yet. Without a handler the document id stays 0, which means none.
    if (events_.started) {
      document.document = events_.started(session, document.frame_id);
      documents_[document.document] = {session, id};
    }
  }
  contexts_[{session, id}] = std::move(document);
}

void FrameAddresses::forget_context(std::map<ContextKey, DocumentContext>::iterator context) {
  const auto& [key, document] = *context;
  // The frame may already point at a newer context. If context 5 was created in a frame before
  // context 3 is destroyed, the frame maps to 5, and forgetting 3 must leave that entry alone.
  if (const auto frame = frame_documents_.find({key.first, document.frame_id});
      frame != frame_documents_.end() && frame->second == key.second)
    frame_documents_.erase(frame);
  if (document.document) {
    documents_.erase(document.document);
    if (events_.ended) events_.ended(document.document);
  }
  // Erased last, because `key` and `document` refer into this entry.
  contexts_.erase(context);
}

void FrameAddresses::context_destroyed(const std::string& session, std::int64_t context_id) {
  if (const auto found = contexts_.find({session, context_id}); found != contexts_.end()) forget_context(found);
}

void FrameAddresses::contexts_cleared(const std::string& session) {
  for (auto context = contexts_.begin(); context != contexts_.end();) {
    // Taken before the call, since erasing from a map invalidates the iterator of the erased
    // element and no other.
    auto next = std::next(context);
    if (context->first.first == session) forget_context(context);
    context = next;
  }
}

// Unlike contexts_cleared, which keeps the frames' addresses, this drops everything held for the
// session.
void FrameAddresses::forget(const std::string& session) {
  frame_urls_.erase(session);
  contexts_cleared(session);
}

// Nothing is returned for an unknown context, whereas a known context whose frame has no recorded
// address gives "about:blank"; callers can tell the two apart.
std::optional<std::string> FrameAddresses::document_url(const std::string& session, std::int64_t context_id) const {
  const auto document = context(session, context_id);
  if (!document) return std::nullopt;
  // A frame that never navigated to an address (its first empty document, or one made from a
  // javascript: address, which Chromium does not report as a navigation) shows a document of no
  // address of its own: it is judged by the origin the browser gives its context.
  static const std::string no_address = "about:blank";
  const auto frames = frame_urls_.find(session);
  if (frames == frame_urls_.end()) return no_address;
  const auto url = frames->second.find(document->frame_id);
  if (url == frames->second.end()) return no_address;
  return url->second;
}

// The result is a copy, so it stays usable after the context is forgotten.
std::optional<DocumentContext> FrameAddresses::context(const std::string& session, std::int64_t context_id) const {
  const auto found = contexts_.find({session, context_id});
  if (found == contexts_.end()) return std::nullopt;
  return found->second;
}

std::optional<DocumentContext> FrameAddresses::frame_document(const std::string& session,
                                                              const std::string& frame_id) const {
  const auto found = frame_documents_.find({session, frame_id});
  if (found == frame_documents_.end()) return std::nullopt;
  return context(session, found->second);
}

// Goes from the document id to its session and context id, then to the context itself; once the
// document has ended, the first lookup fails and nothing is returned.
std::optional<std::pair<std::string, DocumentContext>> FrameAddresses::where(DocumentId document) const {
  const auto found = documents_.find(document);
  if (found == documents_.end()) return std::nullopt;
  const auto context = contexts_.find(found->second);
  if (context == contexts_.end()) return std::nullopt;
  return std::pair{found->second.first, context->second};
}

}  // namespace nuvro::linux_platform
