# Precompiled headers: the Boost and standard headers that most files of a target include, parsed
# once per target instead of once per file. A unity build (the presets') parses them once per batch
# of files already, and builds faster without them: there they are left out.
set(nuvro_heavy_headers
  <boost/json/object.hpp> <boost/json/parse.hpp> <boost/json/serialize.hpp> <boost/json/value.hpp>
  <boost/beast/http/fields.hpp>
  <functional> <map> <memory> <mutex> <optional> <string> <string_view> <variant> <vector>)

# nuvro_precompile(TARGET [EXTRA HEADERS...])
function(nuvro_precompile target)
  if(NUVRO_PRECOMPILED_HEADERS AND NOT CMAKE_UNITY_BUILD)
    target_precompile_headers(${target} PRIVATE ${nuvro_heavy_headers} ${ARGN})
  endif()
endfunction()
