# Included from platform/CMakeLists.txt once platform/linux/src holds sources.
add_library(nimbra_platform_linux STATIC ${NIMBRA_LINUX_SOURCES})
set_target_properties(nimbra_platform_linux PROPERTIES AUTOMOC ON)
target_include_directories(nimbra_platform_linux
  PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/linux/include
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/linux/src)
target_link_libraries(nimbra_platform_linux
  PUBLIC nimbra_platform
  PRIVATE nimbra_platform_qt nimbra_platform_files Qt6::Gui Qt6::Widgets)
