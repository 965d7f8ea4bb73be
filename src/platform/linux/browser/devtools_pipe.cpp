/*
 * Exchanges DevTools messages with the browser as NUL-terminated JSON over two descriptors. A
 * command gets the next id, and its callback waits in `pending_` until a message with that id
 * arrives or the connection ends. Bytes read gather in `partial_` up to a separator; the finished
 * message then goes to the waiting callback or, without an id, to the event handler. Writes go out
 * one at a time from a queue. No lock guards this state, so calls belong on the thread that runs
 * the io_context. Once `open_` turns false it stays so.
 */
#include "platform/linux/browser/devtools_pipe.hpp"

#include <cstring>

#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "base/text.hpp"
#include "bridge/json_values.hpp"
#include "platform/linux/browser/devtools_json.hpp"

namespace nuvro::linux_platform {
namespace json = boost::json;

namespace {

constexpr std::size_t kept_start = std::size_t{64} * 1024;  // of a message over the limit: where its method and ids are
constexpr std::size_t kept_end = std::size_t{4} * 1024;     // and where its session is

// The text of `"key":"..."` in `text`, searched from the front or the back.
std::string quoted_member(std::string_view text, std::string_view key, bool from_back) {
  // A plain text search, since the kept parts of a cut message no longer parse as JSON. For the
  // key `method`, `"method":"Page.enable"` gives `Page.enable`; a value whose closing quote was
  // cut off counts as missing.
  const std::string pattern = "\"" + std::string(key) + "\":\"";
  const std::size_t at = from_back ? text.rfind(pattern) : text.find(pattern);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + pattern.size();
  const std::size_t end = text.find('"', start);
  return end == std::string_view::npos ? std::string() : std::string(text.substr(start, end - start));
}

}  // namespace

DevToolsPipe::DevToolsPipe(boost::asio::io_context& io, int to_browser, int from_browser, Diagnostics& diagnostics)
    : writer_(io, to_browser),
      reader_(io, from_browser),
      diagnostics_(diagnostics),
      read_buffer_(std::size_t{256} * 1024) {}

void DevToolsPipe::start(EventHandler on_event, std::function<void(const std::string&)> on_closed) {
  on_event_ = std::move(on_event);
  on_closed_ = std::move(on_closed);
  read_more();
}

// A refused command has its reply called before this returns, so a caller must have its own state
// ready before it sends.
void DevToolsPipe::send(std::string_view method, json::object params, const std::string& session, Reply reply) {
  if (!open_) {
    if (reply) reply(Failure{std::string("the web view runtime closed its connection")});
    return;
  }
  const std::int64_t id = next_id_++;
  json::object message{{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  std::string text = json::serialize(message);
  // Checked before the reply is registered, so a refused command leaves no entry in `pending_`
  // that could be answered a second time.
  if (text.size() >= longest_command) {
    if (reply)
      reply(Failure{std::string(method) + " of " + std::to_string(text.size()) +
                    " bytes is too large for the web view runtime"});
    return;
  }
  if (reply) pending_.emplace(id, std::move(reply));
  text.push_back('\0');
  outgoing_.push_back(std::move(text));
  // With a write under way the message just waits in the queue: that write's completion calls
  // `write_next` again.
  if (!writing_) write_next();
}

void DevToolsPipe::write_next() {
  if (outgoing_.empty() || !open_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  // The messages queued meanwhile go in one write (a burst of answers is one system call, not
  // one each), up to a size that keeps one write short.
  constexpr std::size_t most_together = 1 << 20;
  // The first message is taken whatever its size, so one over 1 MiB goes out alone. With 600 KiB
  // taken and 500 KiB next, the sum passes 1024 KiB and the second waits for the following write.
  being_written_ = std::move(outgoing_.front());
  outgoing_.pop_front();
  while (!outgoing_.empty() && being_written_.size() + outgoing_.front().size() <= most_together) {
    being_written_ += outgoing_.front();
    outgoing_.pop_front();
  }
  // The buffer only refers to `being_written_`, which must stay untouched until the handler runs;
  // `writing_` sees to that.
  boost::asio::async_write(writer_, boost::asio::buffer(being_written_),
                           [this](boost::system::error_code error, std::size_t) {
                             if (error) {
                               writing_ = false;
                               // An aborted operation comes from closing the descriptor here,
                               // which is no news to report.
                               if (error != boost::asio::error::operation_aborted)
                                 closed("writing to the web view runtime failed: " + error.message());
                               return;
                             }
                             if (being_written_.capacity() > kept_room) std::string().swap(being_written_);
                             write_next();
                           });
}

void DevToolsPipe::read_more() {
  reader_.async_read_some(boost::asio::buffer(read_buffer_), [this](boost::system::error_code error, std::size_t n) {
    if (error) {
      if (error != boost::asio::error::operation_aborted) closed("the web view runtime closed its connection");
      return;
    }
    take_bytes(read_buffer_.data(), n);
    // A handler run by `take_bytes` may have closed the pipe.
    if (open_) read_more();
  });
}

// Splits what was read at the NUL separators. Each byte is looked at once, however long a
// message grows; one over `longest_message` keeps only its start and end.
void DevToolsPipe::take_bytes(const char* data, std::size_t size) {
  while (size > 0 && open_) {
    const auto* separator = static_cast<const char*>(std::memchr(data, '\0', size));
    const std::size_t piece = separator ? static_cast<std::size_t>(separator - data) : size;
    // Tested before appending, so `partial_` never grows past the limit, even for a message that
    // has no end.
    if (!skipping_ && partial_.size() + piece > longest_message) {
      misfit("a message over " + std::to_string(longest_message) + " bytes");
      skipping_ = true;
      partial_.resize(std::min(partial_.size(), kept_start));
      partial_.shrink_to_fit();
    }
    if (skipping_) {
      // The start is topped up to 64 KiB if the limit was passed while less than that had been
      // gathered.
      if (partial_.size() < kept_start) partial_.append(data, std::min(piece, kept_start - partial_.size()));
      skipped_tail_.append(data + (piece > kept_end ? piece - kept_end : 0), std::min(piece, kept_end));
      // The tail may grow to 8 KiB before it is cut back to its last 4 KiB, so small reads do not
      // each move the whole text.
      if (skipped_tail_.size() > 2 * kept_end) skipped_tail_.erase(0, skipped_tail_.size() - kept_end);
    } else {
      partial_.append(data, piece);
    }
    // Without a separator the message goes on in the next read, and the state gathered so far is
    // kept for it.
    if (!separator) return;
    if (skipping_)
      dispatch_oversized();
    else
      dispatch(partial_);
    partial_.clear();
    skipped_tail_.clear();
    skipping_ = false;
    // The extra 1 steps over the NUL; what follows it begins the next message.
    data += piece + 1;
    size -= piece + 1;
  }
}

void DevToolsPipe::misfit(std::string_view what) {
  if (misfit_logged_) return;
  misfit_logged_ = true;
  diagnostics_.write_line(concat({"nuvro: ignored a message of the web view runtime that does not fit the protocol (",
                                  what, "); later ones are ignored without a word"}));
}

void DevToolsPipe::dispatch(std::string& text) {
  boost::system::error_code error;
  json::parse_options options;
  options.max_depth = 256;  // frame trees nest two levels per frame
  json::value parsed = json::parse(text, error, {}, options);
  // The text is let go before the message is handled: a large one is not held twice meanwhile.
  if (text.capacity() > kept_room) std::string().swap(text);
  if (error || !parsed.is_object()) return misfit("not a JSON object");
  json::object& message = parsed.as_object();
  // Worked out before the kinds are told apart, because the outcome differs: a reply with such a
  // number fails its command, an event is dropped.
  const bool malformed = has_non_finite_number(parsed);

  if (const json::value* id = message.if_contains("id")) {
    const auto number = devtools::whole_number(*id);
    if (!number) return misfit("an id that is not an integer");
    const auto pending = pending_.find(*number);
    // The answer to a command sent without a callback ends here.
    if (pending == pending_.end()) return;
    // Taken out of the map before it runs, since a reply may send further commands or close the
    // pipe, and both change `pending_`.
    Reply reply = std::move(pending->second);
    pending_.erase(pending);
    if (malformed) return reply(Failure{std::string("the web view runtime sent a number out of range")});
    if (const json::value* failure = message.if_contains("error")) {
      const json::value* text_value = failure->is_object() ? failure->as_object().if_contains("message") : nullptr;
      reply(Failure{text_value && text_value->is_string() ? std::string(text_value->get_string())
                                                          : json::serialize(*failure)});
    } else {
      // A reply without a result object still counts as success and gives an empty object.
      const json::value* result = message.if_contains("result");
      reply(result && result->is_object() ? result->as_object() : json::object{});
    }
    return;
  }
  if (malformed) return misfit("a number out of range");
  const json::value* method = message.if_contains("method");
  if (!method || !method->is_string()) return misfit("neither a reply nor an event");
  if (!on_event_) return;
  const json::value* params = message.if_contains("params");
  const json::value* session = message.if_contains("sessionId");
  static const json::object no_params;
  on_event_(method->get_string(), params && params->is_object() ? params->as_object() : no_params,
            session && session->is_string() ? std::string(session->get_string()) : std::string());
}

// A message too long to take: a reply fails; an event is raised as `oversized_event`, so that its
// owner can answer a paused request, as far as its start and end tell what it was.
void DevToolsPipe::dispatch_oversized() {
  const std::string_view start = partial_;
  if (start.starts_with("{\"id\":")) {
    std::int64_t id = 0;
    std::size_t at = 6;
    // Reads the digits after the six characters of `{"id":`, so `{"id":42,` gives 42. The bound
    // stops the loop before the next multiplication could overflow.
    while (at < start.size() && start[at] >= '0' && start[at] <= '9' && id < (INT64_MAX - 9) / 10)
      id = id * 10 + (start[at++] - '0');
    if (const auto pending = pending_.find(id); pending != pending_.end()) {
      Reply reply = std::move(pending->second);
      pending_.erase(pending);
      reply(Failure{std::string("the web view runtime's answer is too large")});
    }
    return;
  }
  if (!on_event_) return;
  json::object params{{"method", quoted_member(start, "method", false)},
                      {"requestId", quoted_member(start, "requestId", false)}};
  if (std::string url = quoted_member(start, "url", false); !url.empty()) params["url"] = url;
  // The session is looked for from the back of the tail, so a `sessionId` inside the params does
  // not win over the message's own, which follows them.
  on_event_(oversized_event, params, quoted_member(skipped_tail_, "sessionId", true));
}

void DevToolsPipe::fail_pending(const std::string& reason) {
  // The map is moved out first so that the loop runs over entries no reply can change.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, reply] : pending) reply(Failure{reason});
}

void DevToolsPipe::closed(const std::string& reason) {
  if (!open_) return;
  // Set before the replies run: a command sent from one of them then fails at once instead of
  // joining the queue.
  open_ = false;
  boost::system::error_code ignored;
  writer_.close(ignored);
  reader_.close(ignored);
  fail_pending(reason);
  if (on_closed_) on_closed_(reason);
}

// Closing from this side fails the waiting replies as `closed` does, but does not call
// `on_closed_`.
void DevToolsPipe::close() {
  if (!open_) return;
  open_ = false;
  boost::system::error_code ignored;
  writer_.close(ignored);
  reader_.close(ignored);
  fail_pending("the web view runtime closed its connection");
}

}  // namespace nuvro::linux_platform
