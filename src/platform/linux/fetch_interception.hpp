#pragma once

#include <optional>
#include <span>
#include <string>

#include <boost/json/object.hpp>

#include "content/scheme_exchange.hpp"

// The custom schemes served through the DevTools protocol's Fetch domain: a paused request made a
// scheme request, and a scheme response made the fulfilment of the request.
namespace nuvro::linux_platform {

struct PausedSchemeRequest {
  std::string scheme;     // the served scheme's name
  SchemeRequest request;  // with its own-form address, method, headers and body
};

// The scheme request of a Fetch.requestPaused's `request` member; nothing when its address is not
// under one of `scheme_names`.
std::optional<PausedSchemeRequest> paused_scheme_request(const boost::json::object& request,
                                                         std::span<const std::string> scheme_names, bool https_scheme);

// The parameters of Fetch.fulfillRequest for `response`.
boost::json::object fulfil_parameters(const std::string& request_id, const SchemeResponse& response);

}  // namespace nuvro::linux_platform
