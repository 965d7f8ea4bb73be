/*
 * Searches a parsed JSON value depth-first with an explicit stack of pointers and stops at the
 * first infinite or NaN double. The value is only read, so the pointers stay valid throughout.
 */
#include "bridge/json_values.hpp"

#include <cmath>
#include <boost/container/small_vector.hpp>

namespace nuvro {

bool has_non_finite_number(const boost::json::value& value) {
  // Iterative, so that no nesting depth can exhaust the stack.
  boost::container::small_vector<const boost::json::value*, 32> pending{&value};
  while (!pending.empty()) {
    const boost::json::value* next = pending.back();
    pending.pop_back();
    // Only doubles are tested, since integers are finite by nature. For [1, 1e99999] the array is
    // popped, both elements are pushed, and the last one, infinity, is looked at first and ends
    // the search.
    if (next->is_double()) {
      if (!std::isfinite(next->get_double())) return true;
    } else if (const auto* array = next->if_array()) {
      for (const auto& element : *array) pending.push_back(&element);
    } else if (const auto* object = next->if_object()) {
      for (const auto& member : *object) pending.push_back(&member.value());
    }
  }
  return false;
}

}  // namespace nuvro
