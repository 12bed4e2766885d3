# The Debian package of the Linux program: the program (its views are inside it), its desktop
# entry, its icons in the hicolor theme, a manual page and Debian's documentation files. The
# libraries it links are declared by dpkg-shlibdeps; what it only talks to or starts at run time
# is recommended below.
include(GNUInstallDirs)

find_program(TARNWICK_DPKG dpkg REQUIRED)
find_program(TARNWICK_GZIP gzip REQUIRED)
execute_process(COMMAND ${TARNWICK_DPKG} --print-architecture OUTPUT_VARIABLE tarnwick_deb_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(deb_source ${PROJECT_SOURCE_DIR}/packaging/linux)
set(deb_stage ${CMAKE_BINARY_DIR}/deb-files)
set(deb_doc ${CMAKE_INSTALL_DATADIR}/doc/tarnwick)
set(deb_file ${CMAKE_BINARY_DIR}/package/tarnwick_${PROJECT_VERSION}_${tarnwick_deb_arch}.deb)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The program and, beside it where the program looks for it, its views' process.
install(TARGETS tarnwick tarnwick-views RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compilers' names and versions, which stripping leaves in the programs, are of use to no one.
foreach(executable tarnwick tarnwick-views)
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment
    \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${executable}
    COMMAND_ERROR_IS_FATAL ANY)")
endforeach()

# The desktop entry and the icons carry the identifier's name, which is also the icon the tray
# asks the theme for when it cannot write its own image.
configure_file(${deb_source}/tarnwick.desktop.in ${deb_stage}/${TARNWICK_IDENTIFIER}.desktop @ONLY)
install(FILES ${deb_stage}/${TARNWICK_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(deb_icons "")
foreach(icon_size 32x32 128x128 128x128@2)
  # 128x128@2x.png is the 128 pixel icon for screens at twice the scale.
  string(REPLACE "@2" "@2x" icon_name "${icon_size}")
  set(icon_file ${PROJECT_SOURCE_DIR}/icons/${icon_name}.png)
  install(FILES ${icon_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${icon_size}/apps
          RENAME ${TARNWICK_IDENTIFIER}.png)
  list(APPEND deb_icons ${icon_file})
endforeach()

# Debian wants the manual page and the changelog compressed to the maximum, without a time stamp.
# The package is its own upstream (a native package), so the changelog is plain changelog.gz.
configure_file(${deb_source}/tarnwick.1.in ${deb_stage}/tarnwick.1 @ONLY)
configure_file(${deb_source}/tarnwick-views.1.in ${deb_stage}/tarnwick-views.1 @ONLY)
configure_file(${deb_source}/changelog ${deb_stage}/changelog COPYONLY)
set(deb_compressed ${deb_stage}/tarnwick.1.gz ${deb_stage}/tarnwick-views.1.gz
    ${deb_stage}/changelog.gz)
add_custom_command(
  OUTPUT ${deb_compressed}
  COMMAND ${TARNWICK_GZIP} -9nkf ${deb_stage}/tarnwick.1 ${deb_stage}/tarnwick-views.1
          ${deb_stage}/changelog
  DEPENDS ${deb_stage}/tarnwick.1 ${deb_stage}/tarnwick-views.1 ${deb_stage}/changelog
  COMMENT "Compressing the manual pages and the changelog"
  VERBATIM)
install(FILES ${deb_stage}/tarnwick.1.gz ${deb_stage}/tarnwick-views.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${deb_source}/copyright ${deb_stage}/changelog.gz DESTINATION ${deb_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Tarnwick developers <maintainers@tarnwick.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "translator for the selected text, on a global shortcut")
# Lines of at most 80 characters, as Debian's tools show them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "${TARNWICK_PRODUCT_NAME} lives in the notification area of an X11 desktop. A global"
  "shortcut copies the text selected in the application that has the focus, sends"
  "it to a large-language-model service and pastes the translation over the"
  "selection, or shows it in a small popup window. Another mode improves the"
  "text's grammar and clarity while translating it."
  ""
  "The service speaks OpenAI-compatible chat completions. The service and its"
  "model, the languages and the shortcuts are set in a settings window that opens"
  "from the tray; an API key is kept in the desktop's keyring.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${tarnwick_deb_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TARNWICK_WEBSITE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program reaches without linking it: the sound players it starts and the sounds they
# play, and on the session bus the keyring that keeps the API key and the notification server.
# Without them it runs, silent, without notifications or without a saved key. A tray host is
# built into most desktops; GNOME needs an extension.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "pulseaudio-utils | pipewire-bin | vorbis-tools, sound-theme-freedesktop, \
default-dbus-session-bus | dbus-session-bus, gnome-keyring | keepassxc, notification-daemon")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
include(CPack)

add_custom_command(
  OUTPUT ${deb_file}
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  # What to install and how to pack it are in the two generated scripts.
  DEPENDS tarnwick tarnwick-views ${deb_compressed} ${CMAKE_BINARY_DIR}/cmake_install.cmake
          ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${deb_source}/copyright
          ${deb_stage}/${TARNWICK_IDENTIFIER}.desktop ${deb_icons}
  COMMENT "Making the package tarnwick_${PROJECT_VERSION}_${tarnwick_deb_arch}.deb"
  VERBATIM)

option(TARNWICK_DEB "Make the Debian package with every build, and test it" OFF)
if(TARNWICK_DEB)
  add_custom_target(tarnwick_deb ALL DEPENDS ${deb_file})
  enable_testing()
  add_test(NAME linux_package
           COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/package/deb_test.py ${deb_file}
                   ${PROJECT_SOURCE_DIR}/icons ${TARNWICK_IDENTIFIER})
else()
  add_custom_target(tarnwick_deb DEPENDS ${deb_file})
endif()
