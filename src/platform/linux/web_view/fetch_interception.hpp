#pragma once

#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "content/scheme_exchange.hpp"

// The custom schemes served through the DevTools protocol's Fetch domain: a paused request made a
// scheme request, and a scheme response made the fulfilment of the request.
namespace nuvro::linux_platform {

struct PausedRequest {
  std::string address;    // as the browser wrote it
  SchemeRequest request;  // its method, headers and body
};

// The request of a Fetch.requestPaused's `request` member.
PausedRequest paused_request(const boost::json::object& request);

// Whether a request paused at the response stage was answered with a header `name` (in any case).
bool has_response_header(const boost::json::object& paused, std::string_view name);

// The parameters of Fetch.fulfillRequest for `response`.
boost::json::object fulfil_parameters(const std::string& request_id, const SchemeResponse& response);

}  // namespace nuvro::linux_platform
