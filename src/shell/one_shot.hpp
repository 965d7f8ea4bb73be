#pragma once

#include <functional>
#include <utility>

namespace nuvro {

// Carries exactly one answer of type T. Answering consumes it; one destroyed unanswered drops
// what it answers for. Moving it hands the duty on.
template <class T>
class OneShot {
 public:
  using Sink = std::function<void(T)>;

  OneShot() = default;
  explicit OneShot(Sink sink) : sink_(std::move(sink)) {}
  OneShot(OneShot&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  OneShot& operator=(OneShot&& other) noexcept {
    sink_ = std::exchange(other.sink_, nullptr);
    return *this;
  }
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;

  void respond(T answer) && {
    if (auto sink = std::exchange(sink_, nullptr)) sink(std::move(answer));
  }
  bool answered_or_dropped() const { return !sink_; }

 private:
  Sink sink_;
};

}  // namespace nuvro
