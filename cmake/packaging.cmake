# The files a desktop installs besides the program, and the Debian package (CPack, DEB),
# which scripts/package.sh builds from a Release build.

# Names that need the publisher's web domain: the AppStream id (reversed domain), the
# screenshot's address and the maintainer's mail address.
set(ZIPMERGE_PUBLISHER_DOMAIN "tolvarn.org" CACHE STRING "The publisher's web domain")
string(REPLACE "." ";" domain_parts "${ZIPMERGE_PUBLISHER_DOMAIN}")
list(REVERSE domain_parts)
list(JOIN domain_parts "." reversed_domain)
set(APPSTREAM_ID "${reversed_domain}.osvinstaller")
set(SCREENSHOT_URL "https://${ZIPMERGE_PUBLISHER_DOMAIN}/osv-installer/screenshot.png")
set(MAINTAINER "Tolvarn OSV Installer maintainers <maintainers@${ZIPMERGE_PUBLISHER_DOMAIN}>")

include(GNUInstallDirs)
set(data ${PROJECT_SOURCE_DIR}/data)
set(generated ${PROJECT_BINARY_DIR}/data)
configure_file(${data}/metainfo.xml.in ${generated}/${APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${data}/changelog.in ${generated}/changelog @ONLY)

# Debian keeps changelogs and manual pages compressed, without time stamps.
foreach(plain IN ITEMS ${generated}/changelog ${data}/tolvarn-osv-installer.1 ${data}/tolvarn-osv-install.1)
    get_filename_component(name ${plain} NAME)
    add_custom_command(OUTPUT ${generated}/${name}.gz
        COMMAND gzip -9 -n -c ${plain} > ${generated}/${name}.gz
        DEPENDS ${plain} VERBATIM)
    list(APPEND compressed ${generated}/${name}.gz)
endforeach()
add_custom_target(compressed_documents ALL DEPENDS ${compressed})

install(FILES ${data}/tolvarn-osv-installer.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${data}/tolvarn-osv-installer.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${generated}/${APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${generated}/tolvarn-osv-installer.1.gz ${generated}/tolvarn-osv-install.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${data}/copyright ${generated}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvarn-osv-installer)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvarn-osv-installer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installer for the Tolvarn library's ZIP archives")
# CPack puts the summary first and indents these lines (an empty one becomes " .").
set(CPACK_PACKAGE_DESCRIPTION "The Tolvarn library comes as a set of ZIP archives named KR_*.zip. This
desktop program lists the library archives in the folder they were downloaded
to and installs the selected ones into that same folder, merging their
contents into one folder tree, with one progress bar across the selection.

It reads archives made by every common tool and compression method, checks
every file before it replaces one already there, and refuses damaged or
hostile archives with a clear message.

The command tolvarn-osv-install does the same without a window, for servers,
SSH sessions and scripts.")
# The libraries come from the program's own links; Qt's SVG plugin, which draws the
# window icon, is loaded at run time, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# Liberation Sans stands in for the Arial the window asks for.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation")
include(CPack)
