# Included from platform/CMakeLists.txt once platform/linux/src holds sources.
pkg_check_modules(NIMBRA_XCB REQUIRED IMPORTED_TARGET xcb xcb-xtest xcb-keysyms xcb-xfixes xcb-xinput xcb-xkb)
pkg_check_modules(NIMBRA_GIO REQUIRED IMPORTED_TARGET gio-unix-2.0)
pkg_check_modules(NIMBRA_ATSPI REQUIRED IMPORTED_TARGET atspi-2 dbus-1)
find_package(Qt6 REQUIRED COMPONENTS Network DBus)
find_package(OpenSSL REQUIRED)

add_library(nimbra_platform_linux STATIC ${NIMBRA_LINUX_SOURCES})
set_target_properties(nimbra_platform_linux PROPERTIES AUTOMOC ON)
target_include_directories(nimbra_platform_linux
  PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/linux/include
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/linux/src)
target_link_libraries(nimbra_platform_linux
  PUBLIC nimbra_platform
  PRIVATE nimbra_platform_qt nimbra_platform_files Qt6::Gui Qt6::GuiPrivate Qt6::Widgets Qt6::Network Qt6::DBus
          OpenSSL::Crypto PkgConfig::NIMBRA_XCB PkgConfig::NIMBRA_GIO PkgConfig::NIMBRA_ATSPI)
target_compile_definitions(nimbra_platform_linux PUBLIC NIMBRA_VERSION_TEXT="${PROJECT_VERSION}")

# What a Linux desktop needs to find the installed program: its desktop entry, its icon in
# the hicolor theme and the information file beside it (share/nimbra). The build tree gets a
# copy of the information file beside the program, so a program run from there reads it too.
include(GNUInstallDirs)
set(NIMBRA_INSTALLED_PROGRAM "${CMAKE_INSTALL_FULL_BINDIR}/nimbra")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/linux/data/app.nimbra.Nimbra.desktop.in
               ${CMAKE_CURRENT_BINARY_DIR}/app.nimbra.Nimbra.desktop @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/linux/data/nimbra-info.plist
               ${CMAKE_BINARY_DIR}/app/nimbra-info.plist COPYONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/app.nimbra.Nimbra.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/linux/data/app.nimbra.Nimbra.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/linux/data/nimbra-info.plist
        DESTINATION ${CMAKE_INSTALL_DATADIR}/nimbra)
