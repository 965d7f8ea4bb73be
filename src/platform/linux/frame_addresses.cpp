/*
 * Turns DevTools page and script context events into tables keyed by session, from which a context
 * id leads to its frame and address. Addresses and contexts are kept apart: a context holds just
 * its frame id, and document_url joins the two when asked, so it gives the frame's present
 * address. contexts_, frame_documents_ and unique_ids_ describe the same contexts and must change
 * together.
 */
#include "platform/linux/frame_addresses.hpp"

#include "platform/linux/devtools_json.hpp"

namespace nuvro::linux_platform {

using namespace devtools;
namespace json = boost::json;

void FrameAddresses::record_tree(const std::string& session, const json::object& tree) {
  const json::object& frame = object_of(tree, "frame");
  const std::string id = text_of(frame, "id");
  // A frame already recorded keeps its address, so a tree handled after a navigation event cannot
  // put an older one back.
  if (!id.empty() && !frame_urls_[session].contains(id))
    frame_urls_[session][id] = text_of(frame, "url") + text_of(frame, "urlFragment");
  if (const json::value* children = tree.if_contains("childFrames"); children && children->is_array())
    for (const json::value& child : children->as_array())
      if (child.is_object()) record_tree(session, child.as_object());
}

std::string FrameAddresses::navigated(const std::string& session, const json::object& frame) {
  // The protocol reports the fragment apart from the address: "/list" and "#top" are joined to
  // "/list#top".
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
  // Without this the earlier holder's unique id would stay in unique_ids_, and alive() would still
  // say yes for a document that is gone.
  context_destroyed(session, id);  // ids come back after a renderer process is replaced
  const json::object& aux = object_of(context, "auxData");
  const std::string origin = text_of(context, "origin");
  DocumentContext document{id, text_of(context, "uniqueId"), text_of(aux, "frameId"),
                           origin.empty() || origin == "null" || origin == "://"};
  // Browsers before unique context ids: the id, marked so, stands in.
  if (document.unique_id.empty()) document.unique_id = "#" + std::to_string(id);
  // Just the default context stands for the frame's document; another script world in the same
  // frame is recorded in contexts_ but does not replace it.
  const json::value* is_default = aux.if_contains("isDefault");
  if (is_default && is_default->is_bool() && is_default->get_bool() && !document.frame_id.empty())
    frame_documents_[{session, document.frame_id}] = id;
  if (!document.unique_id.empty()) unique_ids_[{session, document.unique_id}] = id;
  // Comes last because the move empties `document`, whose ids the lines above still read.
  contexts_[{session, id}] = std::move(document);
}

void FrameAddresses::context_destroyed(const std::string& session, std::int64_t context_id) {
  const auto found = contexts_.find({session, context_id});
  if (found == contexts_.end()) return;
  const DocumentContext& document = found->second;
  // A new document's context may arrive before the old one's end: if the frame already points to
  // 9, destroying 7 leaves it alone.
  if (const auto frame = frame_documents_.find({session, document.frame_id});
      frame != frame_documents_.end() && frame->second == context_id)
    frame_documents_.erase(frame);
  unique_ids_.erase({session, document.unique_id});
  // `document` refers into this entry, so the entry goes last.
  contexts_.erase(found);
}

void FrameAddresses::contexts_cleared(const std::string& session) {
  // The key's first half is the session. Addresses stay, as the frames outlive their contexts;
  // forget() drops both.
  std::erase_if(contexts_, [&](const auto& entry) { return entry.first.first == session; });
  std::erase_if(frame_documents_, [&](const auto& entry) { return entry.first.first == session; });
  std::erase_if(unique_ids_, [&](const auto& entry) { return entry.first.first == session; });
}

void FrameAddresses::forget(const std::string& session) {
  frame_urls_.erase(session);
  contexts_cleared(session);
}

std::string FrameAddresses::frame_url(const std::string& session, const std::string& frame_id) const {
  const auto frames = frame_urls_.find(session);
  if (frames == frame_urls_.end()) return {};
  const auto url = frames->second.find(frame_id);
  return url == frames->second.end() ? std::string() : url->second;
}

std::optional<std::string> FrameAddresses::document_url(const std::string& session, std::int64_t context_id) const {
  const auto document = context(session, context_id);
  // An unknown context or unrecorded frame gives nothing, while frame_url gives an empty string
  // for an unknown frame.
  if (!document) return std::nullopt;
  const auto frames = frame_urls_.find(session);
  if (frames == frame_urls_.end()) return std::nullopt;
  const auto url = frames->second.find(document->frame_id);
  if (url == frames->second.end()) return std::nullopt;
  return url->second;
}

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

bool FrameAddresses::alive(const std::string& session, const std::string& unique_id) const {
  // Asks by unique id because a plain context id may by now belong to another document.
  return !unique_id.empty() && unique_ids_.contains({session, unique_id});
}

}  // namespace nuvro::linux_platform
