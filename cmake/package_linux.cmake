# The Debian package that scripts/package-linux.sh makes from a finished build: both programs in
# lib/orvane (the server starts the tray program it finds beside itself), a link to the server in
# bin with its manual page, the desktop entry with its icon, the AppStream description, the
# licences and a change log.

set(ORVANE_PACKAGE_MAINTAINER "${ORVANE_MAKER_NAME} <orvane@drelling.com>" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\"")
set(ORVANE_APP_ID com.drelling.Orvane)
set(package_files ${CMAKE_SOURCE_DIR}/packaging/linux)
set(package_out ${CMAKE_BINARY_DIR}/packaging)

# Installing (and so packaging) builds only what it installs: the package script builds those
# targets itself, and a build folder without the tests built can still be packed.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The release's date: the time of configuring, or SOURCE_DATE_EPOCH when set.
string(TIMESTAMP ORVANE_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP ORVANE_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${package_files}/${ORVANE_APP_ID}.metainfo.xml.in ${package_out}/${ORVANE_APP_ID}.metainfo.xml @ONLY)
configure_file(${package_files}/changelog.in ${package_out}/changelog @ONLY)
# Debian keeps change logs and manual pages compressed, without a name or time in the header.
configure_file(${package_files}/orvane.1 ${package_out}/orvane.1 COPYONLY)
foreach(name changelog orvane.1)
  add_custom_command(OUTPUT ${package_out}/${name}.gz
                     COMMAND gzip -9 -n -k -f ${package_out}/${name}
                     DEPENDS ${package_out}/${name})
endforeach()
add_custom_target(orvane_package_files ALL DEPENDS ${package_out}/changelog.gz ${package_out}/orvane.1.gz)
# Relative, so that it points into the same tree wherever that is unpacked.
file(CREATE_LINK ../lib/orvane/orvane ${package_out}/orvane SYMBOLIC)

install(TARGETS orvane menulet RUNTIME DESTINATION lib/orvane)
install(FILES ${package_out}/orvane DESTINATION bin)
install(FILES ${package_files}/${ORVANE_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${package_out}/${ORVANE_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/art/page/icon_512.svg DESTINATION share/icons/hicolor/scalable/apps RENAME orvane.svg)
# The sizes art/render-pictures.sh renders, each named by its size.
file(GLOB icon_sizes ${package_files}/icons/*.png)
foreach(png ${icon_sizes})
  get_filename_component(size ${png} NAME_WE)
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME orvane.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/src/orvane/web/fonts/icon_512.png DESTINATION share/icons/hicolor/512x512/apps
        RENAME orvane.png)
install(FILES ${package_files}/copyright ${package_out}/changelog.gz DESTINATION share/doc/orvane)
install(FILES ${package_out}/orvane.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR ${ORVANE_MAKER_NAME})
set(CPACK_PACKAGE_CONTACT ${ORVANE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray icons with menus of your own")
# Lines of the control file's description, which keep their breaks.
set(CPACK_PACKAGE_DESCRIPTION [[
Orvane puts icons of your own into the desktop's tray, each with a menu
you build yourself: entries that open a web address or a folder, run a
command, or show live text fetched from a JSON web API. Everything is set
up in a web browser, on a settings page that a small server for your user
account serves on 127.0.0.1.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ORVANE_PRODUCT_PAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time for addresses users type, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libcurl4)
# Opens the settings page in the user's browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
