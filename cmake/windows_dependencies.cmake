# The libraries of the Windows cross build, under the names that the Linux build gets from
# Debian's packages:
# - Boost.JSON compiled from its headers (Debian's headers, seen through a private
#   include folder so that no other header of the build machine leaks into the build);
# - Brotli's decoder compiled from Debian's source package (fetched by tools/fetch-sources);
# - GoogleTest compiled from Debian's copy of its sources.
set(NUVRO_LIBRARY_SOURCES "${PROJECT_SOURCE_DIR}/build/sources" CACHE PATH
    "Where tools/fetch-sources puts the library sources the build compiles itself")
set(boost_include "${CMAKE_BINARY_DIR}/boost-include")

if(NOT EXISTS "${NUVRO_LIBRARY_SOURCES}/brotli/c/include/brotli/decode.h")
  message(FATAL_ERROR "The library sources of the Windows build are missing: "
                      "tools/fetch-sources ${NUVRO_LIBRARY_SOURCES} brotli (tools/build-windows does it)")
endif()
file(MAKE_DIRECTORY "${boost_include}")
file(CREATE_LINK /usr/include/boost "${boost_include}/boost" SYMBOLIC)

add_library(nuvro_boost_headers INTERFACE)
target_include_directories(nuvro_boost_headers SYSTEM INTERFACE "${boost_include}")
target_compile_definitions(nuvro_boost_headers INTERFACE BOOST_ALL_NO_LIB _WIN32_WINNT=0x0A00)
add_library(Boost::headers ALIAS nuvro_boost_headers)

add_library(nuvro_boost_compiled STATIC "${PROJECT_SOURCE_DIR}/cmake/boost_compiled.cpp")
target_link_libraries(nuvro_boost_compiled PUBLIC nuvro_boost_headers)
target_compile_options(nuvro_boost_compiled PRIVATE -w)
add_library(Boost::json ALIAS nuvro_boost_compiled)

set(brotli "${NUVRO_LIBRARY_SOURCES}/brotli/c")
file(GLOB brotli_sources "${brotli}/common/*.c" "${brotli}/dec/*.c")
add_library(nuvro_brotli_dec STATIC ${brotli_sources})
target_include_directories(nuvro_brotli_dec SYSTEM PUBLIC "${brotli}/include")
target_compile_options(nuvro_brotli_dec PRIVATE -w)
set_target_properties(nuvro_brotli_dec PROPERTIES UNITY_BUILD OFF)  # its files share static names
add_library(PkgConfig::BROTLI_DEC ALIAS nuvro_brotli_dec)

if(NUVRO_BUILD_TESTS)  # the tests compress their own fixtures
  file(GLOB brotli_encoder_sources "${brotli}/enc/*.c")
  add_library(nuvro_brotli_enc STATIC ${brotli_encoder_sources})
  target_link_libraries(nuvro_brotli_enc PUBLIC nuvro_brotli_dec)
  target_compile_options(nuvro_brotli_enc PRIVATE -w)
  set_target_properties(nuvro_brotli_enc PROPERTIES UNITY_BUILD OFF)  # its files share static names
endif()

if(NUVRO_BUILD_TESTS)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)  # defines GTest::gtest_main
endif()
