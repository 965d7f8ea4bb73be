// The window entry reader with any JSON text.
#include <boost/json/parse.hpp>

#include "config/window_entry.hpp"
#include "fuzz_input.hpp"

using namespace nuvro;

NUVRO_FUZZ_TARGET(window_entry) {
  boost::system::error_code error;
  const auto value = boost::json::parse(fuzzing::as_text(data, size), error);
  if (!error) (void)window_entry_from_json(value);
  return 0;
}
