/*
 * Parses addresses with ada and keeps the result as one string plus offsets into it. Both parse
 * overloads and the removal of credentials end in read(), the one place where the offsets are
 * computed. Origins are then put together from those parts, with "null" standing for an address
 * that has none.
 */
#include "base/web_address.hpp"

#include <ada.h>

namespace nuvro {

std::optional<WebAddress> WebAddress::parse(std::string_view text) {
  const auto parsed = ada::parse<ada::url_aggregator>(text);
  if (!parsed) return std::nullopt;
  return read(*parsed);
}

WebAddress WebAddress::without_credentials() const {
  if (username().empty() && password().empty()) return *this;
  auto parsed = ada::parse<ada::url_aggregator>(href_);
  if (!parsed) return *this;
  parsed->set_username("");
  parsed->set_password("");
  // Removing text moves every later part, so the offsets are computed anew instead of being
  // adjusted.
  return read(*parsed).value_or(*this);
}

std::optional<WebAddress> WebAddress::parse(std::string_view text, const WebAddress& base) {
  // ada resolves against its own parsed form, so the base is parsed again from its serialization.
  const auto parsed_base = ada::parse<ada::url_aggregator>(base.href());
  if (!parsed_base) return std::nullopt;
  const auto parsed = ada::parse<ada::url_aggregator>(text, &*parsed_base);
  if (!parsed) return std::nullopt;
  return read(*parsed);
}

std::optional<WebAddress> WebAddress::read(const ada::url_aggregator& parsed) {
  const std::string_view href = parsed.get_href();
  // The parts are views into the parsed address's text; they are kept as places in a copy of it.
  const auto span_of = [&](std::string_view part, std::size_t skip_front) -> Span {
    // Comes before the pointer subtraction, so an empty part is never measured against `href`; it
    // also makes a lone "?" or "#" an empty part.
    if (part.size() <= skip_front) return {};
    // Offsets stay right when a WebAddress is copied or moved, where views into the old string
    // could dangle.
    return {static_cast<std::uint32_t>(part.data() - href.data() + skip_front),
            static_cast<std::uint32_t>(part.size() - skip_front)};
  };
  WebAddress address;
  const std::string_view protocol = parsed.get_protocol();  // "https:"
  // The scheme starts the serialization, so its offset is 0; "https:" has size 6 and gives 5.
  address.scheme_ = {0, static_cast<std::uint32_t>(protocol.empty() ? 0 : protocol.size() - 1)};
  address.username_ = span_of(parsed.get_username(), 0);
  address.password_ = span_of(parsed.get_password(), 0);
  address.host_ = span_of(parsed.get_hostname(), 0);
  address.port_ = span_of(parsed.get_port(), 0);
  address.path_ = span_of(parsed.get_pathname(), 0);
  address.query_ = span_of(parsed.get_search(), 1);
  address.fragment_ = span_of(parsed.get_hash(), 1);
  // The host type alone does not tell a name from a missing host, so the hostname must also be
  // non-empty.
  address.domain_ = parsed.host_type == ada::url_host_type::DEFAULT && !parsed.get_hostname().empty();
  address.href_ = std::string(href);
  return address;
}

std::string WebAddress::origin() const {
  const std::string_view scheme = this->scheme();
  if (scheme == "blob") {
    const auto wrapped = parse(path());
    if (wrapped && (wrapped->scheme() == "http" || wrapped->scheme() == "https")) return wrapped->origin();
    return "null";
  }
  if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss" && scheme != "ftp") return "null";
  std::string origin;
  origin.reserve(scheme.size() + 3 + host().size() + 1 + port().size());
  origin.append(scheme).append("://").append(host());
  if (!port().empty()) origin.append(":").append(port());
  return origin;
}

std::string origin_of(std::string_view address) {
  const auto parsed = WebAddress::parse(address);
  return parsed ? parsed->origin() : std::string("null");
}

}  // namespace nuvro
