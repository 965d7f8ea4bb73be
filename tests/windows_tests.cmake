# Tests of the Windows build. A cross build runs them under Wine (tools/wine-env): the suites that
# can share a Wine session run in one, as a lane with a prefix of its own, and lanes run side by
# side. A native build runs the test programs as they are.

# The Windows layer, with the program's icon and manifest as its own resources.
configure_file(windows/test_resources.rc.in "${CMAKE_CURRENT_BINARY_DIR}/test_resources.rc" @ONLY)
add_executable(nuvro_windows_layer_tests
  windows/diagnostics_test.cpp
  windows/file_drop_target_test.cpp
  windows/icon_resource_test.cpp
  windows/main_window_test.cpp
  windows/run_loop_test.cpp
  windows/runtime_search_test.cpp
  windows/startup_services_test.cpp
  windows/system_theme_test.cpp
  windows/update_checks_test.cpp
  windows/web_view_host_test.cpp
  windows/webview2_adapter_test.cpp
  support/fake_shell.cpp
  support/test_assets.cpp
  "${CMAKE_CURRENT_BINARY_DIR}/test_resources.rc")
nuvro_floor(nuvro_windows_layer_tests main)
target_include_directories(nuvro_windows_layer_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(nuvro_windows_layer_tests PRIVATE nuvro_platform_windows nuvro_update_keys nuvro_standin_installer ws2_32
  GTest::gtest_main PkgConfig::BROTLI_ENC_FOR_TESTS)
add_dependencies(nuvro_windows_layer_tests nuvro_icon)
nuvro_precompile(nuvro_windows_layer_tests <windows.h> <gtest/gtest.h>)

# A probe program that looks at the windows of a Wine session from outside.
if(CMAKE_CROSSCOMPILING)
  add_executable(nuvro-window-probe windows/window_probe.cpp)
  nuvro_floor(nuvro-window-probe main)
  target_link_libraries(nuvro-window-probe PRIVATE nuvro_platform_windows nuvro_update_keys version propsys)
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/artifacts")
endif()

# A stand-in of the WebView2 runtime for the tests: an EmbeddedBrowserWebView.dll that records
# every call and raises the events a test's script asks for, and the command that installs it into
# the Wine prefix as Microsoft's updater registers a runtime. Built into their own folder; never
# shipped.
set(standin_folder "${CMAKE_CURRENT_BINARY_DIR}/webview2-standin")
add_library(nuvro_webview2_standin SHARED
  windows/webview2_standin/runtime_exports.cpp
  windows/webview2_standin/recorder.cpp
  windows/webview2_standin/runtime_objects.cpp
  windows/webview2_standin/standin.rc)
# The layer's text conversions (nuvro_windows_signatures carries them, with the base's text).
nuvro_floor(nuvro_webview2_standin platform)
target_link_libraries(nuvro_webview2_standin PRIVATE nuvro_windows_signatures nuvro_standin_installer Boost::json
  shlwapi ole32 user32)
set_target_properties(nuvro_webview2_standin PROPERTIES
  OUTPUT_NAME EmbeddedBrowserWebView PREFIX "" RUNTIME_OUTPUT_DIRECTORY "${standin_folder}")

add_library(nuvro_standin_installer STATIC windows/webview2_standin/runtime_installer.cpp)
target_link_libraries(nuvro_standin_installer PUBLIC shell32 ole32 advapi32)
add_executable(nuvro-standin-runtime windows/webview2_standin/install_command.cpp)
target_link_libraries(nuvro-standin-runtime PRIVATE nuvro_standin_installer)
target_link_options(nuvro-standin-runtime PRIVATE -municode)
set_target_properties(nuvro-standin-runtime PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${standin_folder}")
add_dependencies(nuvro-standin-runtime nuvro_webview2_standin)
# The stand-in of Microsoft's runtime bootstrapper, which the installer's tests serve on loopback.
add_executable(nuvro-standin-bootstrapper windows/webview2_standin/bootstrapper.cpp)
target_link_libraries(nuvro-standin-bootstrapper PRIVATE nuvro_standin_installer)
target_link_options(nuvro-standin-bootstrapper PRIVATE -municode)
set_target_properties(nuvro-standin-bootstrapper PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${standin_folder}")

add_dependencies(nuvro_windows_layer_tests nuvro_webview2_standin nuvro-standin-runtime)

if(NOT CMAKE_CROSSCOMPILING)
  # The portable core on Windows. The real-files test drives Linux tools and stays on Linux.
  add_test(NAME windows_core_tests COMMAND nuvro_core_tests --gtest_filter=-RealFiles.*)
  add_test(NAME windows_layer_tests COMMAND nuvro_windows_layer_tests)
  set_tests_properties(windows_core_tests windows_layer_tests PROPERTIES LABELS windows
    ENVIRONMENT "NUVRO_WEBVIEW2_STANDIN=$<TARGET_FILE:nuvro_webview2_standin>")
  return()
endif()

# What the suites under Wine are told: the programs, the stand-ins and where to leave screenshots.
set(wine_suite_environment
  "NUVRO_EXE=$<TARGET_FILE:nuvro>"
  "NUVRO_CRASHING_EXE=$<TARGET_FILE:nuvro-crash-on-purpose>"
  "NUVRO_E2E_EXE=$<TARGET_FILE:nuvro-e2e>"
  "NUVRO_CORE_TESTS=$<TARGET_FILE:nuvro_core_tests>"
  "NUVRO_LAYER_TESTS=$<TARGET_FILE:nuvro_windows_layer_tests>"
  "NUVRO_PROBE=$<TARGET_FILE:nuvro-window-probe>"
  "NUVRO_STANDIN_RUNTIME=$<TARGET_FILE:nuvro-standin-runtime>"
  "NUVRO_WEBVIEW2_STANDIN=$<TARGET_FILE:nuvro_webview2_standin>"
  "NUVRO_VERSION=${PROJECT_VERSION}"
  "NUVRO_MANIFEST=${NUVRO_MANIFEST_FILE}"
  "NUVRO_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts"
  "PYTHONDONTWRITEBYTECODE=1")

# nuvro_wine_lane(NAME MODULE...): the Python suites tests/windows/MODULE.py, one after another in
# one Wine session (tests/windows/run_lane.py), in the prefix build/windows/wine/NAME, made anew
# for each run.
function(nuvro_wine_lane name)
  add_test(NAME ${name}
    COMMAND "${PROJECT_SOURCE_DIR}/tools/wine-env" --fresh "${CMAKE_BINARY_DIR}/wine/${name}"
            python3 run_lane.py $<TARGET_FILE:nuvro-window-probe> ${ARGN}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/windows")
  set_tests_properties(${name} PROPERTIES LABELS windows RESOURCE_LOCK wine_${name} TIMEOUT 900
    ENVIRONMENT "${wine_suite_environment}")
endfunction()

# The test programs of the core and of the layer, then Nuvro.exe as a user meets it (looked at from
# outside by a probe program, with X key presses) and its WebView2 adapter against the stand-in.
nuvro_wine_lane(windows_programs test_programs test_windows_program test_webview2_adapter)
# The log and crash dumps (with the program built to crash on purpose), the end-to-end check that
# the hosted CI job runs against the real runtime (here against the stand-in), and recovery when
# the runtime's browser process ends.
nuvro_wine_lane(windows_runtime test_diagnostics test_web_app_check test_recovery)

# tools/wine-env itself: nothing of a prefix outlives its run, however the run ends.
add_test(NAME windows_wine_env COMMAND python3 -m unittest -v test_wine_env
         WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}/tests/tools")
set_tests_properties(windows_wine_env PROPERTIES LABELS windows ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)

# Centring where the window does not fit: on a small screen, and at 144 DPI (a display and a
# system setting of their own).
foreach(centring IN ITEMS "small_screen;NUVRO_WINE_SCREEN=1366x768x24" "144_dpi;NUVRO_WINE_DPI=144")
  list(GET centring 0 name)
  list(GET centring 1 setting)
  add_test(NAME windows_centring_${name}
    COMMAND "${PROJECT_SOURCE_DIR}/tools/wine-env" "${CMAKE_BINARY_DIR}/wine/centring" wine
            $<TARGET_FILE:nuvro_windows_layer_tests> --gtest_filter=ScreenCentring.*)
  set_tests_properties(windows_centring_${name} PROPERTIES LABELS windows RESOURCE_LOCK wine_centring TIMEOUT 900
    ENVIRONMENT "${setting};NUVRO_EXPECT_OVERSIZED=1")
endforeach()
