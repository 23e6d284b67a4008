# The Debian package python3-orvane: the Python package orvane (python/),
# its extension module built for Debian's Python 3, over liborvane1.
# Included by OrvanePackaging.cmake before CPack when the module is built.
list(APPEND CPACK_COMPONENTS_ALL Python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-orvane)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
execute_process(COMMAND ${PYTHON_EXECUTABLE} -c "import sys; print('%d.%d' % sys.version_info[:2])"
  OUTPUT_VARIABLE ORVANE_PYTHON_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "." ";" ORVANE_PYTHON_VERSION_PARTS "${ORVANE_PYTHON_VERSION}")
list(GET ORVANE_PYTHON_VERSION_PARTS 1 ORVANE_PYTHON_MINOR)
math(EXPR ORVANE_PYTHON_NEXT_MINOR "${ORVANE_PYTHON_MINOR} + 1")
# The module is built for one Python version (its file name says which).
# The host's state folder, /var/lib/orvane, where every writer takes its
# update lock, comes with the package that makes it (the tool's, orvane).
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "liborvane1 (= ${PROJECT_VERSION}), orvane (= ${PROJECT_VERSION}), ${ORVANE_CLIENT_RUNTIME}, python3 (>= ${ORVANE_PYTHON_VERSION}), python3 (<< 3.${ORVANE_PYTHON_NEXT_MINOR}), libc6, libstdc++6")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "FRU EEPROM records from Python\n import orvane: the chassis, its FRUs and their records through libOrvane,\n with type hints.")
