/*
 * Hides the type of a move-only callable behind a small virtual interface. The constructor chooses
 * at compile time between InPlace, built inside storage_, and OnHeap, and callable_ points to
 * whichever was made. No flag records the choice: in_place compares addresses, and reset and take
 * act on its answer. A null callable_ means empty, which is also how a moved-from object is left.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace nuvro {

// Left undefined, so that a type argument that is not a function signature fails to compile.
template <class Signature>
class UniqueFunction;

// A callable that can only be moved, so that it may own what only one place may own (the one
// answer to a call). Small callables are kept in place, larger ones on the heap.
template <class Answer, class... Args>
class UniqueFunction<Answer(Args...)> {
 public:
  UniqueFunction() = default;
  template <class Function>
    requires(!std::is_same_v<std::decay_t<Function>, UniqueFunction> && std::is_invocable_r_v<Answer, Function&, Args...>)
  UniqueFunction(Function function) {  // NOLINT(google-explicit-constructor): a callable converts
    if constexpr (fits_in_place<Function>) {
      callable_ = ::new (static_cast<void*>(&storage_)) InPlace<Function>(std::move(function));
    } else {
      callable_ = new OnHeap<Function>(std::move(function));
    }
  }
  UniqueFunction(UniqueFunction&& other) noexcept { take(other); }
  UniqueFunction& operator=(UniqueFunction&& other) noexcept {
    // Without this test, moving an object onto itself would destroy its callable in reset before
    // take could move it.
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  UniqueFunction(const UniqueFunction&) = delete;
  UniqueFunction& operator=(const UniqueFunction&) = delete;
  ~UniqueFunction() { reset(); }

  // Must not be called while empty, as there is then no callable to dispatch to; test with
  // operator bool first.
  Answer operator()(Args... args) { return callable_->call(std::forward<Args>(args)...); }
  explicit operator bool() const { return callable_ != nullptr; }
  // A callable in place is only destroyed, because its bytes belong to this object; `delete` is
  // for those that came from `new`. Setting the pointer to null makes a second reset harmless.
  void reset() {
    if (!callable_) return;
    if (in_place())
      callable_->~Callable();
    else
      delete callable_;
    callable_ = nullptr;
  }

 private:
  // The size includes the virtual table pointer of InPlace: with 8-byte pointers that is 48 bytes,
  // of which 40 are left for the callable itself.
  static constexpr std::size_t in_place_size = 6 * sizeof(void*);

  struct Callable {
    virtual ~Callable() = default;
    virtual Answer call(Args... args) = 0;
    // Moves an in-place callable into `storage`; only asked of one kept in place.
    virtual Callable* move_to(void* storage) noexcept = 0;
  };
  template <class Function>
  struct InPlace final : Callable {
    explicit InPlace(Function function) : function(std::move(function)) {}
    Answer call(Args... args) override { return function(std::forward<Args>(args)...); }
    Callable* move_to(void* storage) noexcept override { return ::new (storage) InPlace(std::move(function)); }
    Function function;
  };
  template <class Function>
  struct OnHeap final : Callable {
    explicit OnHeap(Function function) : function(std::move(function)) {}
    Answer call(Args... args) override { return function(std::forward<Args>(args)...); }
    Callable* move_to(void*) noexcept override { return this; }
    Function function;
  };
  // The move must not throw because take is noexcept, and an exception there would end the
  // program. A callable whose move may throw goes to the heap, where only its pointer changes
  // hands.
  template <class Function>
  static constexpr bool fits_in_place = sizeof(InPlace<Function>) <= in_place_size &&
                                        alignof(InPlace<Function>) <= alignof(std::max_align_t) &&
                                        std::is_nothrow_move_constructible_v<Function>;

  bool in_place() const {
    return static_cast<const void*>(callable_) == static_cast<const void*>(&storage_);
  }
  // Expects this object to be empty, as it overwrites callable_ without releasing it; the move
  // assignment calls reset first for that reason.
  void take(UniqueFunction& other) noexcept {
    if (!other.callable_) return;
    if (other.in_place()) {
      callable_ = other.callable_->move_to(&storage_);
      // move_to leaves a moved-from callable in the other object's storage, which still has to be
      // destroyed before its pointer is cleared.
      other.callable_->~Callable();
    } else {
      callable_ = other.callable_;
    }
    other.callable_ = nullptr;
  }

  // Aligned for any type that fits_in_place admits, since the callable is constructed directly in
  // these bytes.
  alignas(std::max_align_t) std::byte storage_[in_place_size];
  Callable* callable_ = nullptr;
};

}  // namespace nuvro
