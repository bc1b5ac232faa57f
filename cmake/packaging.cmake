# Installation and packages: the programs in bin/; on Linux a desktop entry with its icon and a
# Debian package; on Windows Qt deployed beside the program and a ZIP.
include(GNUInstallDirs)

foreach(program quelvar-bootloader quelvar-station quelvar-flash quelvar-board firmware-server firmware-publish adapter-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(UNIX AND NOT APPLE)
  # In /usr/bin the programs beside the window carry the project's prefix, so that their names
  # cannot clash with another package's; the build tree keeps the short names that tests and
  # scripts use. Renamed after install(TARGETS), which strips them for the package.
  foreach(program firmware-server firmware-publish adapter-sim)
    if(TARGET ${program})
      set(bin_dir "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
      install(CODE "file(RENAME \"${bin_dir}/${program}\" \"${bin_dir}/quelvar-${program}\")")
    endif()
  endforeach()

  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/quelvar-bootloader)
  configure_file(assets/debian/changelog.Debian.in ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY)
  find_program(GZIP_PROGRAM gzip REQUIRED)
  # -n leaves out the name and time, so the same sources give the same package.
  execute_process(COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_BINARY_DIR}/changelog.Debian
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES assets/debian/copyright ${CMAKE_BINARY_DIR}/changelog.Debian.gz DESTINATION ${doc_dir})
endif()

if(UNIX AND NOT APPLE)
  set(desktop_icon ${CMAKE_BINARY_DIR}/quelvar-bootloader.png)
  add_custom_command(OUTPUT ${desktop_icon}
                     COMMAND icon-png ${PROJECT_SOURCE_DIR}/assets/ZR.ico ${desktop_icon}
                     DEPENDS icon-png ${PROJECT_SOURCE_DIR}/assets/ZR.ico)
  add_custom_target(desktop_icon ALL DEPENDS ${desktop_icon})
  install(FILES assets/quelvar-bootloader.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${desktop_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
endif()

if(WIN32)
  # Copies the Qt libraries and plugins the window needs next to it (windeployqt underneath).
  if(Qt6_VERSION VERSION_GREATER_EQUAL 6.5)
    qt_generate_deploy_app_script(TARGET quelvar-bootloader OUTPUT_SCRIPT deploy_script NO_UNSUPPORTED_PLATFORM_ERROR)
  else()
    qt_generate_deploy_app_script(TARGET quelvar-bootloader FILENAME_VARIABLE deploy_script NO_UNSUPPORTED_PLATFORM_ERROR)
  endif()
  install(SCRIPT ${deploy_script})
endif()

set(CPACK_PACKAGE_NAME quelvar-bootloader)
set(CPACK_PACKAGE_VENDOR "Quelvar")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Writes, verifies and names the firmware of charging adapters over their serial bootloader")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "For service technicians and production lines. The window (quelvar-bootloader)
loads the firmware catalogue and images from a firmware server, writes an image
into an adapter over its serial bootloader, verifies it and reads its firmware
name, and keeps a journal of every operation.
.
Also included: quelvar-flash, the same operations on the command line for
several ports at once, with a watch mode for production lines and JSON events
for scripts; quelvar-firmware-server, a small firmware server for a folder of
images, with quelvar-firmware-publish to sign its catalogue (it runs minisign);
quelvar-board, the production line's web page read from the records database;
and quelvar-adapter-sim, a simulated adapter on a pseudo-terminal for
trying everything without hardware.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Quelvar Bootloader")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quelvar Bootloader developers")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link come from dpkg-shlibdeps; the platform plugin the window needs
# to open at all is loaded at run time, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Russian standard dialogs read Qt's own translations, which no program links either; the
# board's page draws its charts with the system's Chart.js, which it serves from its file.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, libjs-chart.js")
# quelvar-firmware-publish runs the minisign tool; only a vendor publishing a catalogue needs it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "minisign")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
include(CPack)

if(UNIX AND NOT APPLE)
  add_test(NAME deb_package_test COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/deb_package_test ${CMAKE_BINARY_DIR})
  set_tests_properties(deb_package_test PROPERTIES LABELS integration TIMEOUT 300)
endif()
