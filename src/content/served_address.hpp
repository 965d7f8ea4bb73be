#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuvro {

// Where the shell's custom schemes are served in a web view: under "<scheme>.localhost", on http
// or, when the window asks for it, https ("http://bexil.localhost/index.html").
inline constexpr std::string_view served_host_suffix = ".localhost";

// "http" or "https".
std::string_view served_scheme(bool https_scheme);
// "bexil.localhost".
std::string served_host(std::string_view custom_scheme);
// "http://bexil.localhost".
std::string served_origin(std::string_view custom_scheme, bool https_scheme);
// The custom scheme whose served host `host` is ("bexil" for "bexil.localhost"); nothing for a
// host of another form.
std::optional<std::string_view> custom_scheme_of_host(std::string_view host);

}  // namespace nuvro
