# Precompiled headers: the Boost and standard headers that most files of a target include, parsed
# once per target instead of once per file.
set(nuvro_heavy_headers
  <boost/json/object.hpp> <boost/json/parse.hpp> <boost/json/serialize.hpp> <boost/json/value.hpp>
  <boost/beast/http/fields.hpp>
  <functional> <map> <memory> <mutex> <optional> <string> <string_view> <variant> <vector>)

# nuvro_precompile(TARGET [EXTRA HEADERS...])
function(nuvro_precompile target)
  if(NUVRO_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${nuvro_heavy_headers} ${ARGN})
  endif()
endfunction()
