#include "platform/linux/devtools_pipe.hpp"

#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace nuvro::linux_platform {
namespace json = boost::json;

DevToolsPipe::DevToolsPipe(boost::asio::io_context& io, int to_browser, int from_browser)
    : writer_(io, to_browser), reader_(io, from_browser), read_buffer_(std::size_t{64} * 1024) {}

void DevToolsPipe::start(EventHandler on_event, std::function<void()> on_closed) {
  on_event_ = std::move(on_event);
  on_closed_ = std::move(on_closed);
  read_more();
}

void DevToolsPipe::send(std::string_view method, json::object params, const std::string& session, Reply reply) {
  if (!open_) {
    if (reply) reply(Failure{std::string("the web view runtime closed its connection")});
    return;
  }
  const std::int64_t id = next_id_++;
  json::object message{{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  if (reply) pending_.emplace(id, std::move(reply));
  std::string text = json::serialize(message);
  text.push_back('\0');
  outgoing_.push_back(std::move(text));
  if (!writing_) write_next();
}

void DevToolsPipe::write_next() {
  if (outgoing_.empty() || !open_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  boost::asio::async_write(writer_, boost::asio::buffer(outgoing_.front()),
                           [this](boost::system::error_code error, std::size_t) {
                             if (error) {
                               writing_ = false;
                               return;  // the read side reports the closed pipe
                             }
                             outgoing_.pop_front();
                             write_next();
                           });
}

void DevToolsPipe::read_more() {
  reader_.async_read_some(boost::asio::buffer(read_buffer_), [this](boost::system::error_code error, std::size_t n) {
    if (error) {
      if (!open_) return;
      open_ = false;
      fail_pending();
      if (on_closed_) on_closed_();
      return;
    }
    partial_.append(read_buffer_.data(), n);
    std::size_t start = 0;
    for (std::size_t end; (end = partial_.find('\0', start)) != std::string::npos; start = end + 1)
      dispatch(std::string_view(partial_).substr(start, end - start));
    partial_.erase(0, start);
    read_more();
  });
}

void DevToolsPipe::dispatch(std::string_view text) {
  boost::system::error_code error;
  json::value parsed = json::parse(text, error);
  if (error || !parsed.is_object()) return;
  json::object& message = parsed.as_object();
  if (const json::value* id = message.if_contains("id")) {
    const auto pending = pending_.find(id->to_number<std::int64_t>());
    if (pending == pending_.end()) return;
    Reply reply = std::move(pending->second);
    pending_.erase(pending);
    if (const json::value* failure = message.if_contains("error")) {
      const json::value* text_value = failure->is_object() ? failure->as_object().if_contains("message") : nullptr;
      reply(Failure{text_value && text_value->is_string() ? std::string(text_value->get_string())
                                                          : json::serialize(*failure)});
    } else {
      const json::value* result = message.if_contains("result");
      reply(result && result->is_object() ? result->as_object() : json::object{});
    }
    return;
  }
  const json::value* method = message.if_contains("method");
  if (!method || !method->is_string() || !on_event_) return;
  const json::value* params = message.if_contains("params");
  const json::value* session = message.if_contains("sessionId");
  static const json::object no_params;
  on_event_(method->get_string(), params && params->is_object() ? params->as_object() : no_params,
            session && session->is_string() ? std::string(session->get_string()) : std::string());
}

void DevToolsPipe::fail_pending() {
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, reply] : pending) reply(Failure{std::string("the web view runtime closed its connection")});
}

void DevToolsPipe::close() {
  if (!open_) return;
  open_ = false;
  boost::system::error_code ignored;
  writer_.close(ignored);
  reader_.close(ignored);
  fail_pending();
}

}  // namespace nuvro::linux_platform
