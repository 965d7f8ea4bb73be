/*
 * Composes the hosts and origins under which custom schemes are served, and recovers the scheme
 * from such a host.
 */
#include "content/served_address.hpp"

#include "base/text.hpp"

namespace nuvro {

std::string_view served_scheme(bool https_scheme) { return https_scheme ? "https" : "http"; }

std::string served_host(std::string_view custom_scheme) { return concat({custom_scheme, served_host_suffix}); }

std::string served_origin(std::string_view custom_scheme, bool https_scheme) {
  return concat({served_scheme(https_scheme), "://", custom_scheme, served_host_suffix});
}

std::optional<std::string_view> custom_scheme_of_host(std::string_view host) {
  // The bare suffix ".localhost" would leave an empty scheme, so it counts as another form.
  if (!host.ends_with(served_host_suffix) || host.size() == served_host_suffix.size()) return std::nullopt;
  // The result is a view into the text behind `host` and must not outlive it.
  return host.substr(0, host.size() - served_host_suffix.size());
}

}  // namespace nuvro
