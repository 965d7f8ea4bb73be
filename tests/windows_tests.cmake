# Tests of the Windows build. A cross build runs them under Wine, each in the build's private Wine
# prefix with a private X display (tools/wine-env); one at a time, since they share the prefix.
if(CMAKE_CROSSCOMPILING)
  set(wine_run "${PROJECT_SOURCE_DIR}/tools/wine-env" "${CMAKE_BINARY_DIR}/wineprefix" wine)
else()
  set(wine_run "")
endif()

# A suite of Python tests (tests/windows/FILE) that drives the Windows programs under Wine, with
# the program and the stand-in runtime named, and the further variables given.
function(nuvro_wine_suite name file)
  add_test(NAME ${name}
    COMMAND "${PROJECT_SOURCE_DIR}/tools/wine-env" "${CMAKE_BINARY_DIR}/wineprefix"
            python3 -m unittest discover -s "${CMAKE_CURRENT_SOURCE_DIR}/windows" -p ${file} -v)
  set_tests_properties(${name} PROPERTIES LABELS windows RESOURCE_LOCK wine_prefix TIMEOUT 900
    ENVIRONMENT "NUVRO_EXE=$<TARGET_FILE:nuvro>;NUVRO_STANDIN_RUNTIME=$<TARGET_FILE:nuvro-standin-runtime>;PYTHONDONTWRITEBYTECODE=1;${ARGN}")
endfunction()

# The portable core on Windows. The real-files test drives Linux tools and stays on Linux.
add_test(NAME windows_core_tests COMMAND ${wine_run} $<TARGET_FILE:nuvro_core_tests> --gtest_filter=-RealFiles.*)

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
target_link_libraries(nuvro_windows_layer_tests PRIVATE nuvro_platform_windows nuvro_update_keys nuvro_standin_installer
  GTest::gtest_main PkgConfig::BROTLI_ENC_FOR_TESTS)
add_dependencies(nuvro_windows_layer_tests nuvro_icon)
nuvro_precompile(nuvro_windows_layer_tests <windows.h> <gtest/gtest.h>)
add_test(NAME windows_layer_tests COMMAND ${wine_run} $<TARGET_FILE:nuvro_windows_layer_tests>)

# Centring where the window does not fit: on a small screen, and at 144 DPI.
add_test(NAME windows_centring_small_screen
  COMMAND ${wine_run} $<TARGET_FILE:nuvro_windows_layer_tests> --gtest_filter=ScreenCentring.*)
add_test(NAME windows_centring_144_dpi
  COMMAND ${wine_run} $<TARGET_FILE:nuvro_windows_layer_tests> --gtest_filter=ScreenCentring.*)
set_property(TEST windows_centring_small_screen PROPERTY ENVIRONMENT "NUVRO_WINE_SCREEN=1366x768x24;NUVRO_EXPECT_OVERSIZED=1")
set_property(TEST windows_centring_144_dpi PROPERTY ENVIRONMENT "NUVRO_WINE_DPI=144;NUVRO_EXPECT_OVERSIZED=1")

set_tests_properties(windows_core_tests windows_layer_tests windows_centring_small_screen windows_centring_144_dpi
  PROPERTIES LABELS windows RESOURCE_LOCK wine_prefix TIMEOUT 900)
set_property(TEST windows_layer_tests PROPERTY ENVIRONMENT "NUVRO_WEBVIEW2_STANDIN=$<TARGET_FILE:nuvro_webview2_standin>")

# Nuvro.exe as a user meets it, looked at from outside by a probe program, with X key presses.
if(CMAKE_CROSSCOMPILING)
  add_executable(nuvro-window-probe windows/window_probe.cpp)
  nuvro_floor(nuvro-window-probe main)
  target_link_libraries(nuvro-window-probe PRIVATE nuvro_platform_windows version)
  nuvro_wine_suite(windows_program_tests test_windows_program.py "NUVRO_PROBE=$<TARGET_FILE:nuvro-window-probe>"
    "NUVRO_VERSION=${PROJECT_VERSION}" "NUVRO_MANIFEST=${NUVRO_MANIFEST_FILE}"
    "NUVRO_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts")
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
  windows/webview2_standin/standin.rc
  "${PROJECT_SOURCE_DIR}/src/platform/windows/wide_text.cpp")
target_include_directories(nuvro_webview2_standin PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(nuvro_webview2_standin PRIVATE Boost::json shlwapi ole32 user32)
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

if(CMAKE_CROSSCOMPILING)
  nuvro_wine_suite(windows_webview2_tests test_webview2_adapter.py)
endif()
add_dependencies(nuvro_windows_layer_tests nuvro_webview2_standin nuvro-standin-runtime)

# The log and crash dumps of Nuvro.exe, with the program built to crash on purpose.
if(CMAKE_CROSSCOMPILING)
  nuvro_wine_suite(windows_diagnostics_tests test_diagnostics.py
    "NUVRO_CRASHING_EXE=$<TARGET_FILE:nuvro-crash-on-purpose>" "NUVRO_VERSION=${PROJECT_VERSION}")
  # The end-to-end check that the CI job runs against the real runtime, here against the stand-in.
  nuvro_wine_suite(windows_web_app_check test_web_app_check.py "NUVRO_E2E_EXE=$<TARGET_FILE:nuvro-e2e>")
  # Recovery when the runtime's browser process ends, looked at from outside by the probe.
  nuvro_wine_suite(windows_recovery_tests test_recovery.py "NUVRO_PROBE=$<TARGET_FILE:nuvro-window-probe>"
    "NUVRO_CRASHING_EXE=$<TARGET_FILE:nuvro-crash-on-purpose>" "NUVRO_VERSION=${PROJECT_VERSION}")
endif()
