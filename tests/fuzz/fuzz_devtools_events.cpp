// The members of DevTools events as the Linux layer reads them: frame and context bookkeeping,
// the page layer's events, paused requests, a document's network failure and the offline page's
// address made of it, and the screen metrics, from any JSON object.
#include <set>

#include <boost/json/parse.hpp>

#include "config/shell_config.hpp"
#include "engine/offline_page.hpp"
#include "fuzz_input.hpp"
#include "platform/linux/web_view/browser_window_bounds.hpp"
#include "platform/linux/browser/devtools_json.hpp"
#include "platform/linux/web_view/fetch_interception.hpp"
#include "platform/linux/web_view/frame_addresses.hpp"
#include "platform/linux/web_view/layer_events.hpp"
#include "platform/linux/web_view/network_failures.hpp"

using namespace nuvro;
using namespace nuvro::linux_platform;

namespace {

int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;  // lower-case digits are not written
}

// The offline page reads the failed address back out of its own query: whole, and with nothing
// in it that could end the query's value early.
void check_offline_page_address(const std::string& address, NetworkFailure failure) {
  const std::string page = offline_page_address("http://bexil.localhost", address, failure);
  const std::string reason = std::string("http://bexil.localhost/offline.html?reason=") + std::string(failure_code(failure));
  // No address: the page has none to try again.
  if (address.empty()) {
    if (page != reason) std::abort();
    return;
  }
  const std::string start = reason + "&address=";
  if (!page.starts_with(start)) std::abort();
  std::string decoded;
  for (std::size_t at = start.size(); at < page.size(); ++at) {
    const char c = page[at];
    if (c == '%') {
      if (at + 2 >= page.size()) std::abort();
      const int high = hex_value(page[at + 1]), low = hex_value(page[at + 2]);
      if (high < 0 || low < 0) std::abort();
      decoded.push_back(static_cast<char>(high * 16 + low));
      at += 2;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~') {
      decoded.push_back(c);
    } else {
      std::abort();
    }
  }
  if (decoded != address) std::abort();
}

}  // namespace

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

  (void)window_event_for(object);
  (void)paused_request(devtools::object_of(object, "request"));
  auto failure = failure_of_error_reason(devtools::text_of(object, "responseErrorReason"));
  if (!failure) failure = failure_of_net_error(devtools::text_of(object, "netErrorName"));
  if (failure)
    check_offline_page_address(devtools::text_of(devtools::object_of(object, "request"), "url"), *failure);
  (void)fulfil_parameters("r", SchemeResponse{});
  if (const auto* width = object.if_contains("width")) (void)size_within_limits(entry, devtools::number_of(*width), 0);
  return 0;
}
