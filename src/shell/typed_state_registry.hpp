#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace nuvro {

// Shared values keyed by their type: at most one value per type. A value is only inserted when
// no value of its type is present; an existing value stays and the new one is discarded.
class TypedStateRegistry {
 public:
  // Makes a T from `args` and keeps it unless a T is present already; true when kept.
  template <class T, class... Args>
  bool insert(Args&&... args) {
    auto value = std::make_shared<T>(std::forward<Args>(args)...);
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(std::type_index(typeid(T)));
    return found == values_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace nuvro
