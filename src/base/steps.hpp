#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace nuvro {

// A step of work that ends later, by calling what it is given once with how it went; a step that
// never calls it ends the steps there, with nobody told.
template <class E>
using Step = std::function<void(std::function<void(Status<E>)> next)>;

namespace steps_detail {

template <class E>
class InOrder : public std::enable_shared_from_this<InOrder<E>> {
 public:
  InOrder(std::vector<Step<E>> steps, std::function<void(Status<E>)> done)
      : steps_(std::move(steps)), done_(std::move(done)) {}

  void advance(Status<E> previous) {
    if (!previous || next_ == steps_.size()) {
      if (auto done = std::exchange(done_, nullptr)) done(std::move(previous));
      return;
    }
    steps_[next_++]([self = this->shared_from_this()](Status<E> result) { self->advance(std::move(result)); });
  }

 private:
  std::vector<Step<E>> steps_;
  std::size_t next_ = 0;
  std::function<void(Status<E>)> done_;
};

template <class E>
class Together : public std::enable_shared_from_this<Together<E>> {
 public:
  explicit Together(std::function<void(Status<E>)> done) : done_(std::move(done)) {}

  void start(std::vector<Step<E>>& steps) {
    answered_.assign(steps.size() + 1, false);  // one more for the starting itself, so no answer ends it early
    remaining_ = answered_.size();
    for (std::size_t index = 0; index < steps.size(); ++index) {
      if (!done_) return;  // a step has failed already: the rest are not begun
      steps[index]([self = this->shared_from_this(), index](Status<E> result) { self->ended(index, std::move(result)); });
    }
    ended(steps.size(), Done{});
  }

 private:
  void ended(std::size_t step, Status<E> result) {
    if (!done_ || answered_[step]) return;  // a step that answers twice counts once
    answered_[step] = true;
    if (!result || --remaining_ == 0) std::exchange(done_, nullptr)(std::move(result));
  }

  std::vector<bool> answered_;
  std::size_t remaining_ = 0;
  std::function<void(Status<E>)> done_;
};

}  // namespace steps_detail

// Runs `steps` one after another, each once the one before has ended well; `done` hears once: the
// first failure, or success after the last step.
template <class E>
void run_in_order(std::vector<Step<E>> steps, std::function<void(Status<E>)> done) {
  std::make_shared<steps_detail::InOrder<E>>(std::move(steps), std::move(done))->advance(Done{});
}

// Begins `steps` at once, in their order, without waiting for any to end; `done` hears once: the
// first failure as soon as it comes (steps not yet begun then are not begun), or success once
// every step has ended well.
template <class E>
void run_together(std::vector<Step<E>> steps, std::function<void(Status<E>)> done) {
  std::make_shared<steps_detail::Together<E>>(std::move(done))->start(steps);
}

}  // namespace nuvro
