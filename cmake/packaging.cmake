# The files a desktop installs besides the programs, and the two Debian packages (CPack, DEB,
# one package per install component), which scripts/package.sh builds from a Release build:
#   tolvarn-osv-install    the command (component command_line): the engine and the C++
#                          runtime, no Qt and no display libraries, for servers and scripts;
#   tolvarn-osv-installer  the window (component window), which depends on the command's
#                          package, so that one install gives both.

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
# Each package has its own changelog, under its own name.
foreach(PACKAGE_NAME IN ITEMS tolvarn-osv-installer tolvarn-osv-install)
    configure_file(${data}/changelog.in ${generated}/${PACKAGE_NAME}/changelog @ONLY)
endforeach()

# Debian keeps changelogs and manual pages compressed, without time stamps; each next to its
# plain form, the manual pages in the build's data folder.
foreach(plain IN ITEMS ${generated}/tolvarn-osv-installer/changelog ${generated}/tolvarn-osv-install/changelog
                       ${data}/tolvarn-osv-installer.1 ${data}/tolvarn-osv-install.1)
    string(REPLACE "${data}/" "${generated}/" packed ${plain}.gz)
    add_custom_command(OUTPUT ${packed} COMMAND gzip -9 -n -c ${plain} > ${packed} DEPENDS ${plain} VERBATIM)
    list(APPEND compressed ${packed})
endforeach()
add_custom_target(compressed_documents ALL DEPENDS ${compressed})

# The window's package.
install(FILES ${data}/tolvarn-osv-installer.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT window)
install(FILES ${data}/tolvarn-osv-installer.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT window)
install(FILES ${generated}/${APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT window)
install(FILES ${generated}/tolvarn-osv-installer.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT window)
install(FILES ${data}/copyright ${generated}/tolvarn-osv-installer/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvarn-osv-installer COMPONENT window)
# The command's package (its program is installed by src/cli).
install(FILES ${generated}/tolvarn-osv-install.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT command_line)
install(FILES ${data}/copyright ${generated}/tolvarn-osv-install/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvarn-osv-install COMPONENT command_line)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL window command_line)
set(CPACK_PACKAGE_NAME tolvarn-osv-installer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries each package needs come from its program's own links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME tolvarn-osv-installer)
# CPack takes the first line as the summary and indents the others (an empty one becomes " .").
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "installer for the Tolvarn library's ZIP archives
The Tolvarn library comes as a set of ZIP archives named KR_*.zip. This
desktop program lists the library archives in the folder they were downloaded
to and installs the selected ones into that same folder, merging their
contents into one folder tree, with one progress bar across the selection.

It reads archives made by every common tool and compression method, checks
every file before it replaces one already there, and refuses damaged or
hostile archives with a clear message.

The command tolvarn-osv-install, from the package of that name, does the same
without a window, for servers, SSH sessions and scripts.")
# The command's package at the same version; and Qt's SVG plugin, which draws the window icon,
# is loaded at run time, so it is named here.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "tolvarn-osv-install (= ${PROJECT_VERSION}), libqt6svg6")
# Liberation Sans stands in for the Arial the window asks for.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "fonts-liberation")

set(CPACK_DEBIAN_COMMAND_LINE_PACKAGE_NAME tolvarn-osv-install)
set(CPACK_DEBIAN_COMMAND_LINE_DESCRIPTION "command-line installer for the Tolvarn library's ZIP archives
The Tolvarn library comes as a set of ZIP archives named KR_*.zip. The
command tolvarn-osv-install installs the library archives of a folder into
that same folder, merging their contents into one folder tree, with the same
checks and refusals as the Tolvarn OSV Installer window, for servers, SSH
sessions and scripts. It needs no display and no Qt.

It reads archives made by every common tool and compression method, checks
every file before it replaces one already there, and refuses damaged or
hostile archives with a clear message.")
include(CPack)
