#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace nuvro {

// A function that calls `member` of `object` with its arguments while the object lives, and does
// nothing (returning a default value) once it is gone: for callbacks that may come after the
// object that asked for them. `object` derives from std::enable_shared_from_this.
template <class Object, class Member>
auto bind_weak(Object* object, Member member) {
  return [weak = object->weak_from_this(), member](auto&&... arguments) {
    using Answer = std::invoke_result_t<Member, Object&, decltype(arguments)...>;
    if (auto self = weak.lock()) return std::invoke(member, *self, std::forward<decltype(arguments)>(arguments)...);
    if constexpr (!std::is_void_v<Answer>) return Answer{};
  };
}

}  // namespace nuvro
