#include "platform/linux/frame_addresses.hpp"

#include "platform/linux/devtools_json.hpp"

namespace nuvro::linux_platform {

using namespace devtools;
namespace json = boost::json;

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
  context_frames_[{session, integer_of(context, "id")}] = text_of(object_of(context, "auxData"), "frameId");
}

void FrameAddresses::context_destroyed(const std::string& session, std::int64_t context_id) {
  context_frames_.erase({session, context_id});
}

void FrameAddresses::contexts_cleared(const std::string& session) {
  std::erase_if(context_frames_, [&](const auto& entry) { return entry.first.first == session; });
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
  const auto frame = context_frames_.find({session, context_id});
  if (frame == context_frames_.end()) return std::nullopt;
  const auto frames = frame_urls_.find(session);
  if (frames == frame_urls_.end()) return std::nullopt;
  const auto url = frames->second.find(frame->second);
  if (url == frames->second.end()) return std::nullopt;
  return url->second;
}

}  // namespace nuvro::linux_platform
