# Install rules, the exported CMake package, orvane.pc and the Debian
# packages: liborvane1 (the libraries), liborvane-dev (headers, CMake
# package, pkg-config file) and orvane (the tool, its man page and its bash
# completion).
include(CMakePackageConfigHelpers)

set(ORVANE_INCLUDE_SUBDIR orvane)
set(ORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvane)

# Installed libraries find each other relative to themselves, under any
# prefix, with no LD_LIBRARY_PATH (the tool does the same, tools/).
file(RELATIVE_PATH ORVANE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ORVANE_PC_TO_PREFIX "${ORVANE_PC_TO_PREFIX}")
set_target_properties(Orvane qeld PROPERTIES INSTALL_RPATH "$ORIGIN")

foreach(lib Orvane qeld)
  target_include_directories(${lib} INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${ORVANE_INCLUDE_SUBDIR}>)
endforeach()

install(TARGETS Orvane qeld EXPORT OrvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development)
# The public headers are the folder include/orvane, whole, and the client
# library's interface they build on.
file(GLOB ORVANE_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/include/orvane/*.h)
install(FILES
    ${ORVANE_PUBLIC_HEADERS}
    ${PROJECT_SOURCE_DIR}/lib/libqeld/qeld_client.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${ORVANE_INCLUDE_SUBDIR} COMPONENT Development)

install(EXPORT OrvaneTargets NAMESPACE Orvane:: DESTINATION ${ORVANE_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/OrvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OrvaneConfig.cmake INSTALL_DESTINATION ${ORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OrvaneConfig.cmake ${PROJECT_BINARY_DIR}/OrvaneConfigVersion.cmake
  DESTINATION ${ORVANE_CMAKE_DIR} COMPONENT Development)

configure_file(${PROJECT_SOURCE_DIR}/cmake/orvane.pc.in ${PROJECT_BINARY_DIR}/orvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orvane.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "Orvane developers")
set(CPACK_PACKAGE_CONTACT "Orvane developers <dev@orvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
if(TARGET orvane_tool)
  list(APPEND CPACK_COMPONENTS_ALL Tool)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME liborvane1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "FRU EEPROM record library (runtime)\n libOrvane.so.1 and the stand-in client library libqeld.so.1.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME liborvane-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "liborvane1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "FRU EEPROM record library (development files)\n Headers, CMake package and pkg-config file for libOrvane.")
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME orvane)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION admin)
# The tool's own library comes from liborvane1, which carries the C and C++
# runtime dependencies.
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "liborvane1 (= ${PROJECT_VERSION}), libc6, libstdc++6")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "FRU EEPROM record tool\n orvane shows and edits the FRU records of a chassis, backs a chassis up and\n restores it, with its man page and bash completion.")
# ---- python3-orvane: the Python package (python/) ----
if(TARGET orvane_python)
  include(${PROJECT_SOURCE_DIR}/cmake/OrvanePythonPackage.cmake)
endif()
# ---- end of python3-orvane ----
include(CPack)
