# The Debian package of the Linux edition (cpack -G DEB): the program, its desktop entry, its
# icons in the hicolor theme, its manual page, the copyright and changelog. The dependencies are
# dpkg-shlibdeps' and the browsers the Linux layer can drive.
set(packaging "${PROJECT_SOURCE_DIR}/packaging/linux")
set(generated "${CMAKE_BINARY_DIR}/packaging")

install(TARGETS nuvro RUNTIME DESTINATION bin)
# Stripped as dh_strip does it, build notes and compiler comments included.
install(CODE [[
  execute_process(COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note
                          "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/nuvro" COMMAND_ERROR_IS_FATAL ANY)
]])
install(FILES "${packaging}/nuvro.desktop" DESTINATION share/applications)
foreach(size 16 24 32 48 64 128)
  install(FILES "${PROJECT_SOURCE_DIR}/icons/${size}x${size}.png"
          DESTINATION "share/icons/hicolor/${size}x${size}/apps" RENAME nuvro.png)
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/icons/128x128@2x.png" DESTINATION share/icons/hicolor/256x256/apps RENAME nuvro.png)
install(FILES "${packaging}/copyright" DESTINATION share/doc/nuvro)

# The changelog and the manual page carry the project's version, compressed as Debian wants them.
configure_file("${packaging}/changelog.in" "${generated}/changelog" @ONLY)
configure_file("${packaging}/nuvro.1.in" "${generated}/nuvro.1" @ONLY)
add_custom_command(
  OUTPUT "${generated}/changelog.gz" "${generated}/nuvro.1.gz"
  COMMAND gzip -9nkf "${generated}/changelog" "${generated}/nuvro.1"
  DEPENDS "${generated}/changelog" "${generated}/nuvro.1"
  COMMENT "Compressing the changelog and the manual page"
  VERBATIM)
add_custom_target(nuvro_package_documents ALL DEPENDS "${generated}/changelog.gz" "${generated}/nuvro.1.gz")
install(FILES "${generated}/changelog.gz" DESTINATION share/doc/nuvro)
install(FILES "${generated}/nuvro.1.gz" DESTINATION share/man/man1)

set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)  # packaging builds what it installs, not the tests
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nuvro)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Nuvro Technology, Inc.")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Nuvro web service")
set(CPACK_PACKAGE_DESCRIPTION "Nuvro opens the Nuvro web application in a window of its own.
The window is drawn by the Chromium-family browser installed on the system,
which the program drives over a private pipe.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Nuvro Desktop Team <desktop@nuvro.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://nuvro.com/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "chromium | google-chrome-stable | microsoft-edge-stable | google-chrome-beta | microsoft-edge-beta | google-chrome-unstable | microsoft-edge-dev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
