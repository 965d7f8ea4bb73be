# The URL Standard's parser, ada, compiled from Debian's source of it (the ada component of
# Debian's nodejs source package, which tools/fetch-sources fetches and checks): the program reads
# addresses the way the browsers that send them do.
set(NUVRO_LIBRARY_SOURCES "${PROJECT_SOURCE_DIR}/build/sources" CACHE PATH
    "Where tools/fetch-sources puts the library sources the build compiles itself")
if(NOT EXISTS "${NUVRO_LIBRARY_SOURCES}/ada/include/ada.h")
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/tools/fetch-sources" "${NUVRO_LIBRARY_SOURCES}" ada
                  RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "The sources of ada are missing and could not be fetched: "
                        "tools/fetch-sources ${NUVRO_LIBRARY_SOURCES} ada")
  endif()
endif()
add_library(nuvro_ada STATIC "${NUVRO_LIBRARY_SOURCES}/ada/src/ada.cpp")
target_include_directories(nuvro_ada SYSTEM PUBLIC "${NUVRO_LIBRARY_SOURCES}/ada/include")
target_include_directories(nuvro_ada PRIVATE "${NUVRO_LIBRARY_SOURCES}/ada/src")
target_compile_options(nuvro_ada PRIVATE -w)
set_target_properties(nuvro_ada PROPERTIES CXX_CLANG_TIDY "")
if(NUVRO_CHECK)
  # Third-party code is not what the sanitizers and the fuzzers look at: compiled plainly, once.
  get_target_property(ada_options nuvro_ada COMPILE_OPTIONS)
  list(REMOVE_ITEM ada_options ${NUVRO_INSTRUMENTATION})
  set_target_properties(nuvro_ada PROPERTIES COMPILE_OPTIONS "${ada_options}")
endif()
