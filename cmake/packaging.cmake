# What `cmake --install` puts where, and the Debian package made of the same tree by CPack
# (`make package` writes build/tival_VERSION_ARCH.deb). The icon is drawn here at build
# time from the demo scenes; the window takes its own copy of it.
include(GNUInstallDirs)

set(TIVAL_MAINTAINER "TiVal maintainers <maintainers@users.noreply.c-seed-5b06d52c.example>")

# The release's date, as the manuals, the changelog and the metainfo write it.
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${TIVAL_RELEASE_EPOCH}")
string(TIMESTAMP TIVAL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TIVAL_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

set(tival_generated ${CMAKE_BINARY_DIR}/generated)

# The icon in the sizes the icon theme has folders for, and the window's icon as a table.
add_executable(make_icons packaging/make_icons.cpp)
target_link_libraries(make_icons PRIVATE tival_pictures tival_png)
set(tival_icon_sizes 16 22 24 32 48 64 128 256)
set(tival_icon_files)
foreach(size IN LISTS tival_icon_sizes)
  list(APPEND tival_icon_files ${tival_generated}/icons/${size}x${size}/apps/tival.png)
endforeach()
add_custom_command(
  OUTPUT ${tival_icon_files} ${tival_generated}/window_icon.h
  COMMAND make_icons ${tival_generated}/icons ${tival_generated}/window_icon.h ${tival_icon_sizes}
  DEPENDS make_icons
  COMMENT "Drawing the icon from the demo scenes")
add_custom_target(tival_icons ALL DEPENDS ${tival_icon_files} ${tival_generated}/window_icon.h)
target_include_directories(tival_window PRIVATE ${tival_generated})
add_dependencies(tival_window tival_icons)

# The manuals and the metainfo with this release's version and date; the manuals and the
# changelog compressed as Debian wants them (gzip -9n: no name, no time stamp).
set(tival_compressed)
foreach(page tival.1 tival-pic.1)
  configure_file(man/${page} ${tival_generated}/man/${page} @ONLY)
  list(APPEND tival_compressed ${tival_generated}/man/${page})
endforeach()
configure_file(packaging/changelog.in ${tival_generated}/doc/changelog @ONLY)
list(APPEND tival_compressed ${tival_generated}/doc/changelog)
configure_file(share/metainfo/org.example.tival.metainfo.xml.in
               ${tival_generated}/org.example.tival.metainfo.xml @ONLY)
set(tival_gzipped)
foreach(file IN LISTS tival_compressed)
  add_custom_command(
    OUTPUT ${file}.gz
    COMMAND gzip -9nkf ${file}
    DEPENDS ${file}
    COMMENT "Compressing ${file}")
  list(APPEND tival_gzipped ${file}.gz)
endforeach()
add_custom_target(tival_compressed ALL DEPENDS ${tival_gzipped})

# The tree: the programs, the window module and tival-pic's image module in a private
# folder where the programs look for them (../lib/tival beside bin/), the manuals, launcher,
# icons, metainfo, the web page with the demo pictures, the copyright and the changelog.
set(tival_module_dir lib/tival)
install(TARGETS tival tival-pic RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tival_window_module tival_pic_images tival_pic_jpeg LIBRARY DESTINATION ${tival_module_dir}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${tival_generated}/man/tival.1.gz ${tival_generated}/man/tival-pic.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The launcher shows the user's own show, or the demo set (written at build time by
# tival-pic itself) while there is none; it is written when installing.
install(CODE "
  set(TIVAL_DEMO_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/tival/demo\")
  set(launcher \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/tival.desktop\")
  message(STATUS \"Installing: \${launcher}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/share/applications/tival.desktop.in\" \"\${launcher}\" @ONLY)
")
set(tival_demo_files)
foreach(quarter 0 1 2 3)
  list(APPEND tival_demo_files ${tival_generated}/demo/tival.gr${quarter})
endforeach()
add_custom_command(
  OUTPUT ${tival_demo_files}
  COMMAND tival-pic demo ${tival_generated}/demo --force
  DEPENDS tival-pic
  COMMENT "Writing the demo pictures for the launcher")
add_custom_target(tival_demo ALL DEPENDS ${tival_demo_files})
install(FILES ${tival_demo_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/tival/demo)
# The screensaver, where Debian's xscreensaver finds its programs (a link to tival, which
# takes the window from XSCREENSAVER_WINDOW) and their settings.
install(FILES share/xscreensaver/tival.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
install(CODE "
  set(hacks \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver\")
  file(MAKE_DIRECTORY \"\${hacks}\")
  message(STATUS \"Installing: \${hacks}/tival\")
  file(CREATE_LINK ../../bin/tival \"\${hacks}/tival\" SYMBOLIC)
")
install(FILES ${tival_generated}/org.example.tival.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${tival_generated}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
# The web page is always in the package: its files as the web build makes them (make
# package builds it first), by name, so that pictures a user put beside them stay out.
set(TIVAL_WEB_SITE ${PROJECT_SOURCE_DIR}/build-web/site CACHE PATH "The web build's site folder")
set(tival_web_files tival.html tival.js tival.wasm record_worker.js record_worker.wasm)
list(TRANSFORM tival_web_files PREPEND ${TIVAL_WEB_SITE}/ OUTPUT_VARIABLE tival_web_paths)
install(CODE "
  foreach(file ${tival_web_paths})
    if(NOT EXISTS \${file})
      message(FATAL_ERROR \"\${file} is missing: the web page is built by make web-page (make package builds it)\")
    endif()
  endforeach()
")
install(FILES ${tival_web_paths} ${tival_demo_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/tival/web)
install(FILES packaging/copyright ${tival_generated}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME tival)

# The same package from any checkout at any time: every time stamp in it (ar, tar, gzip)
# is the release's date unless SOURCE_DATE_EPOCH says otherwise.
configure_file(packaging/cpack_options.cmake.in ${CMAKE_BINARY_DIR}/cpack_options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_options.cmake)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tival)
set(CPACK_PACKAGE_VENDOR "TiVal maintainers")
set(CPACK_PACKAGE_CONTACT "${TIVAL_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The window draws its text in the console fonts; the terminal needs none. On Wayland the
# window's title bar and close button come from libdecor's plugin, which libdecor itself
# only recommends.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "console-setup-linux, libdecor-0-plugin-1-cairo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture show of four blinking 16-colour pictures")
# The long description; CPack puts the summary above it and indents it for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "TiVal is a picture show from the days of the 16-colour PC screen. Four
picture files make a wall of four pictures on a 320 x 200 screen; then the
quarters blink at random, always in the same order, until a key is pressed,
and a short credits screen closes the show.

The show runs in a terminal (sixel, kitty or iTerm2 images, or half blocks)
or in a window. The tool tival-pic makes picture files from common image
formats, checks and previews them, and records a show as an animated GIF.")
include(CPack)
