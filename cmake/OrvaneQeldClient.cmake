# The container daemon's client library that libOrvane is built over:
# orvane_qeld_client, its header folder and its library, nothing else of it.
#
# By default, the client interface's header of this tree (include/qeld) and
# the stand-in (lib/libqeld), which implements exactly that declaration.
# For the vendor's, give both options:
#   -DORVANE_QELD_INCLUDE_DIR=<folder of its qeld_client.h>
#   -DORVANE_QELD_LIBRARY=<its libqeld.so.1>
# libOrvane is then compiled against that header and linked with that
# library, and it runs with the client library whose header it was built
# against. The tests and benchmarks, which set up containers through the
# stand-in's control API, are left out of such a build.
set(ORVANE_QELD_CONTRACT_DIR ${PROJECT_SOURCE_DIR}/include/qeld)
set(ORVANE_QELD_INCLUDE_DIR "" CACHE PATH
  "Folder of the vendor's qeld_client.h (empty: include/qeld and the stand-in)")
set(ORVANE_QELD_LIBRARY "" CACHE FILEPATH "The vendor's client library (empty: the stand-in)")

add_library(orvane_qeld_client INTERFACE)
if(ORVANE_QELD_LIBRARY OR ORVANE_QELD_INCLUDE_DIR)
  if(NOT ORVANE_QELD_LIBRARY OR NOT EXISTS "${ORVANE_QELD_INCLUDE_DIR}/qeld_client.h")
    message(FATAL_ERROR "ORVANE_QELD_INCLUDE_DIR (a folder holding qeld_client.h) and ORVANE_QELD_LIBRARY "
      "are given together")
  endif()
  set(ORVANE_OVER_VENDOR_CLIENT ON)
  target_include_directories(orvane_qeld_client INTERFACE ${ORVANE_QELD_INCLUDE_DIR})
  target_link_libraries(orvane_qeld_client INTERFACE ${ORVANE_QELD_LIBRARY})
  message(STATUS "libOrvane over the client library ${ORVANE_QELD_LIBRARY}, header in ${ORVANE_QELD_INCLUDE_DIR}")
else()
  set(ORVANE_OVER_VENDOR_CLIENT OFF)
  # The stand-in's library alone: its control API (lib/libqeld) stays out
  # of the library's include path.
  target_include_directories(orvane_qeld_client INTERFACE ${ORVANE_QELD_CONTRACT_DIR})
  target_link_libraries(orvane_qeld_client INTERFACE $<LINK_ONLY:qeld>)
endif()
