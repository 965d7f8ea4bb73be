#pragma once

#include <type_traits>
#include <utility>

#include "base/unique_function.hpp"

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
  explicit OneShot(Sink sink) : sink_(std::move(sink)) {}

  void respond(T answer) && {
    UniqueFunction<void(T)> sink = std::move(sink_);
    if (sink) sink(std::move(answer));
  }
  bool answered_or_dropped() const { return !sink_; }

 private:
  UniqueFunction<void(T)> sink_;
};

}  // namespace nuvro
