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

}  // namespace steps_detail

// Runs `steps` one after another, each once the one before has ended well; `done` hears once: the
// first failure, or success after the last step.
template <class E>
void run_in_order(std::vector<Step<E>> steps, std::function<void(Status<E>)> done) {
  std::make_shared<steps_detail::InOrder<E>>(std::move(steps), std::move(done))->advance(Done{});
}

}  // namespace nuvro
