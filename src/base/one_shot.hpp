#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace nuvro {

// Carries exactly one answer of type T to whoever waits for it. Answering consumes it; one
// destroyed unanswered drops what it answers for. It can only be moved, so that the duty to answer
// is never shared: a sink that answers through another OneShot simply owns that one.
template <class T>
class OneShot {
 public:
  OneShot() = default;
  template <class Sink>
    requires(!std::is_same_v<std::decay_t<Sink>, OneShot> && std::is_invocable_v<Sink&, T>)
  explicit OneShot(Sink sink) : sink_(std::make_unique<Holder<Sink>>(std::move(sink))) {}

  OneShot(OneShot&&) noexcept = default;
  OneShot& operator=(OneShot&&) noexcept = default;
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;

  void respond(T answer) && {
    if (auto sink = std::move(sink_)) sink->call(std::move(answer));
  }
  bool answered_or_dropped() const { return !sink_; }

 private:
  struct Callable {
    virtual ~Callable() = default;
    virtual void call(T answer) = 0;
  };
  template <class Sink>
  struct Holder final : Callable {
    explicit Holder(Sink sink) : sink(std::move(sink)) {}
    void call(T answer) override { sink(std::move(answer)); }
    Sink sink;
  };

  std::unique_ptr<Callable> sink_;
};

}  // namespace nuvro
