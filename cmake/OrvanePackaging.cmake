# Install rules, the exported CMake package, orvane.pc and the Debian
# packages:
#   liborvane1             libOrvane.so.1, nothing else
#   liborvane-dev          its headers, CMake package and pkg-config file;
#                          needs a client library's development files
#   orvane                 the tool, its man page, its bash completion and the
#                          host-wide state folder; needs a client library
#   orvane-sample-chassis  the module that makes the sample chassis of
#                          `orvane init`, built on the stand-in's control API
#   libqeld-standin1       the stand-in for the container daemon's client
#                          library, for a demonstration on a machine without
#                          the vendor's
#   libqeld-standin-dev    the stand-in's headers (client interface and
#                          control API) and link name
# A libOrvane binary runs with the client library whose header it was built
# against. These packages are built against include/qeld/qeld_client.h,
# which the vendor's library (libqeld1, libqeld-dev: its libqeld.so.1, and
# qeld_client.h on the compiler's include path taking tag_cell_t from
# liborvane-dev's fru_tag.h) declares and the stand-in implements exactly;
# so they depend on either. The stand-in does not claim to be the vendor's
# package (no Provides or Replaces): nothing here can check that its layout
# is the vendor's. It conflicts with it, as both install libqeld.so.1. A
# build over the vendor's header and library (ORVANE_QELD_INCLUDE_DIR,
# ORVANE_QELD_LIBRARY) runs with that library alone. Every package but the
# headers' has its debug symbols in a -dbgsym package.
include(CMakePackageConfigHelpers)

set(ORVANE_INCLUDE_SUBDIR orvane)
set(ORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvane)

# Installed libraries find each other relative to themselves, under any
# prefix, with no LD_LIBRARY_PATH (the tool does the same, tools/).
file(RELATIVE_PATH ORVANE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ORVANE_PC_TO_PREFIX "${ORVANE_PC_TO_PREFIX}")
set_target_properties(Orvane qeld PROPERTIES INSTALL_RPATH "$ORIGIN")

target_include_directories(Orvane INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${ORVANE_INCLUDE_SUBDIR}>)

install(TARGETS Orvane EXPORT OrvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development)
file(GLOB ORVANE_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/include/orvane/*.h)
install(FILES ${ORVANE_PUBLIC_HEADERS}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${ORVANE_INCLUDE_SUBDIR} COMPONENT Development)

# The stand-in, apart: its library, and its headers where a client
# library's header is found.
install(TARGETS qeld
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT StandinRuntime NAMELINK_COMPONENT StandinDevelopment)
install(FILES ${ORVANE_QELD_CONTRACT_DIR}/qeld_client.h ${PROJECT_SOURCE_DIR}/lib/libqeld/qeld_control.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT StandinDevelopment)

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

# The host-wide state folder, shared by every user of the library: sticky
# and writable by all, as /tmp is. /var/lib/orvane under the prefix /usr
# (the packages' prefix, staged or not), var/lib/orvane under any other;
# install(DIRECTORY) cannot set the sticky bit.
if(TARGET orvane_tool)
  install(CODE "
    set(state \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/var/lib/orvane\")
    if(CMAKE_INSTALL_PREFIX MATCHES \"/usr$\")
      set(state \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/../var/lib/orvane\")
    endif()
    file(MAKE_DIRECTORY \"\${state}\")
    execute_process(COMMAND chmod 1777 \"\${state}\")
  " COMPONENT Tool)
endif()

set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "Orvane developers")
set(CPACK_PACKAGE_CONTACT "Orvane developers <dev@orvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development StandinRuntime StandinDevelopment)
if(TARGET orvane_tool)
  list(APPEND CPACK_COMPONENTS_ALL Tool SampleChassis)
endif()
# Python bindings: their component and package (python3-orvane) join here.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# Stripped binaries, their debug symbols in -dbgsym packages: the debug-info
# step strips what it splits off (CPACK_STRIP_FILES would strip first and
# leave it nothing to split).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
foreach(component RUNTIME STANDINRUNTIME TOOL SAMPLECHASSIS)
  set(CPACK_DEBIAN_${component}_DEBUGINFO_PACKAGE ON)
endforeach()
set(ORVANE_EXACT "(= ${PROJECT_VERSION})")
# The client libraries a binary of these packages runs with (see above).
if(ORVANE_OVER_VENDOR_CLIENT)
  set(ORVANE_CLIENT_RUNTIME "libqeld1")
  set(ORVANE_CLIENT_DEVELOPMENT "libqeld-dev")
else()
  set(ORVANE_CLIENT_RUNTIME "libqeld1 | libqeld-standin1 ${ORVANE_EXACT}")
  set(ORVANE_CLIENT_DEVELOPMENT "libqeld-dev | libqeld-standin-dev ${ORVANE_EXACT}")
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME liborvane1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${ORVANE_CLIENT_RUNTIME}, zlib1g, libc6, libstdc++6")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "FRU EEPROM record library (runtime)\n libOrvane.so.1, over the container daemon's client library (libqeld1).")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME liborvane-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "liborvane1 ${ORVANE_EXACT}, ${ORVANE_CLIENT_DEVELOPMENT}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "FRU EEPROM record library (development files)\n Headers, CMake package and pkg-config file for libOrvane. The client\n library's own development files (libqeld-dev) provide qeld_client.h.")

set(CPACK_DEBIAN_STANDINRUNTIME_PACKAGE_NAME libqeld-standin1)
set(CPACK_DEBIAN_STANDINRUNTIME_PACKAGE_DEPENDS "zlib1g, libc6, libstdc++6")
set(CPACK_DEBIAN_STANDINRUNTIME_PACKAGE_CONFLICTS "libqeld1")
set(CPACK_DEBIAN_STANDINRUNTIME_DESCRIPTION "stand-in for the container daemon's client library (demonstration)\n A libqeld.so.1 that keeps FRU containers in image files of a folder\n instead of talking to the container daemon. Install it only on a machine\n without the vendor's client library, to try libOrvane and orvane.")

set(CPACK_DEBIAN_STANDINDEVELOPMENT_PACKAGE_NAME libqeld-standin-dev)
set(CPACK_DEBIAN_STANDINDEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_STANDINDEVELOPMENT_PACKAGE_DEPENDS "libqeld-standin1 ${ORVANE_EXACT}")
set(CPACK_DEBIAN_STANDINDEVELOPMENT_PACKAGE_CONFLICTS "libqeld-dev")
set(CPACK_DEBIAN_STANDINDEVELOPMENT_DESCRIPTION "stand-in for the container daemon's client library (development files)\n The stand-in's qeld_client.h, its control API (qeld_control.h) and\n link name, for a demonstration without the vendor's client library.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME orvane)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "liborvane1 ${ORVANE_EXACT}, ${ORVANE_CLIENT_RUNTIME}, libcpp-httplib0.11, zlib1g, libc6, libstdc++6")
set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS "orvane-sample-chassis")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "FRU EEPROM record tool\n orvane shows and edits the FRU records of a chassis, backs a chassis up and\n restores it, with its man page and bash completion.")

set(CPACK_DEBIAN_SAMPLECHASSIS_PACKAGE_NAME orvane-sample-chassis)
set(CPACK_DEBIAN_SAMPLECHASSIS_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_SAMPLECHASSIS_PACKAGE_DEPENDS "orvane ${ORVANE_EXACT}, libqeld-standin1 ${ORVANE_EXACT}")
set(CPACK_DEBIAN_SAMPLECHASSIS_DESCRIPTION "sample chassis for orvane init (demonstration)\n Lets orvane init make a chassis of 46 FRUs in a folder, through the\n stand-in client library's control API.")
# ---- python3-orvane: the Python package (python/) ----
if(TARGET orvane_python)
  include(${PROJECT_SOURCE_DIR}/cmake/OrvanePythonPackage.cmake)
endif()
# ---- end of python3-orvane ----
include(CPack)
