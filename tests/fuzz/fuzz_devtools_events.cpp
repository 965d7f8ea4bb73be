// The members of DevTools events as the Linux layer reads them: frame and context bookkeeping,
// the page layer's events, paused requests and the screen metrics, from any JSON object.
#include <set>

#include <boost/json/parse.hpp>

#include "config/shell_config.hpp"
#include "fuzz_input.hpp"
#include "platform/linux/web_view/browser_window_bounds.hpp"
#include "platform/linux/browser/devtools_json.hpp"
#include "platform/linux/web_view/fetch_interception.hpp"
#include "platform/linux/web_view/frame_addresses.hpp"
#include "platform/linux/web_view/layer_events.hpp"

using namespace nuvro;
using namespace nuvro::linux_platform;

NUVRO_FUZZ_TARGET(devtools_events) {
  static const WindowEntry entry = build_shell_config(nullptr)->config.windows.at(0);
  boost::system::error_code error;
  const auto value = boost::json::parse(fuzzing::as_text(data, size), error);
  if (error) return 0;
  (void)placement_from_metrics(entry, value);
  if (!value.is_object()) return 0;
  const auto& object = value.as_object();

  DocumentId next = 1;
  std::set<DocumentId> documents;
  FrameAddresses frames({[&](const std::string&, const std::string&) {
                           documents.insert(next);
                           return next++;
                         },
                         [&](DocumentId document) {
                           if (!documents.erase(document)) std::abort();  // ended once, after it started
                         }});
  frames.record_tree("s", devtools::object_of(object, "frameTree"));
  frames.context_created("s", devtools::object_of(object, "context"));
  const std::string url = frames.navigated("s", devtools::object_of(object, "frame"));
  const std::int64_t id = devtools::integer_of(object, "executionContextId");
  (void)frames.document_url("s", id);
  if (auto document = frames.context("s", id)) (void)frames.where(document->document);
  (void)frames.frame_document("s", devtools::text_of(object, "frameId"));
  frames.context_destroyed("s", id);

  (void)shell_event_for(object);
  (void)paused_request(devtools::object_of(object, "request"));
  (void)fulfil_parameters("r", SchemeResponse{});
  if (const auto* width = object.if_contains("width")) (void)size_within_limits(entry, devtools::number_of(*width), 0);
  return 0;
}
