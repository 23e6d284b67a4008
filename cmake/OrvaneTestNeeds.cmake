# What the tests and benchmarks need, each found by the Debian package that
# provides it. A build with them switched on stops here, before anything is
# built, naming every package that is missing and the command that installs
# them: a test whose tool is missing would otherwise pass empty or be left
# out without a word.

set(ORVANE_MISSING_TEST_PACKAGES)
# orvane_test_need(<package> <found>): <package> is missing unless <found>.
macro(orvane_test_need package found)
  if(NOT ${found})
    list(APPEND ORVANE_MISSING_TEST_PACKAGES ${package})
  endif()
endmacro()

# A module of the system's Python (the one Debian's packages are made for).
function(orvane_python_has module result)
  set(${result} FALSE PARENT_SCOPE)
  if(EXISTS /usr/bin/python3)
    execute_process(COMMAND /usr/bin/python3 -c "import ${module}"
      RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(NOT failed)
      set(${result} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

if(ORVANE_BUILD_TESTS)
  find_package(GTest QUIET)
  orvane_test_need(libgtest-dev GTest_FOUND)
  if(EXISTS /usr/bin/python3)
    set(ORVANE_HAVE_PYTHON TRUE)
  endif()
  orvane_test_need(python3 ORVANE_HAVE_PYTHON)
  # The Python package's tests need the package built.
  find_path(ORVANE_PYBIND11_INCLUDE pybind11/pybind11.h)
  orvane_test_need(pybind11-dev ORVANE_PYBIND11_INCLUDE)
  set(ORVANE_HAVE_PYTHON_HEADERS FALSE)
  if(ORVANE_HAVE_PYTHON)
    execute_process(COMMAND /usr/bin/python3 -c "import sysconfig; print(sysconfig.get_paths()['include'])"
      OUTPUT_VARIABLE python_include OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(EXISTS "${python_include}/Python.h")
      set(ORVANE_HAVE_PYTHON_HEADERS TRUE)
    endif()
  endif()
  orvane_test_need(python3-dev ORVANE_HAVE_PYTHON_HEADERS)
  orvane_python_has(pytest ORVANE_HAVE_PYTEST)
  orvane_test_need(python3-pytest ORVANE_HAVE_PYTEST)
  orvane_python_has(mypy ORVANE_HAVE_MYPY)
  orvane_test_need(python3-mypy ORVANE_HAVE_MYPY)
  orvane_python_has(jsonschema ORVANE_HAVE_JSONSCHEMA)
  orvane_test_need(python3-jsonschema ORVANE_HAVE_JSONSCHEMA)
  orvane_python_has(selenium ORVANE_HAVE_SELENIUM)
  orvane_test_need(python3-selenium ORVANE_HAVE_SELENIUM)
  find_program(ORVANE_CHROMIUM chromium)
  orvane_test_need(chromium ORVANE_CHROMIUM)
  find_program(ORVANE_CHROMEDRIVER chromedriver)
  orvane_test_need(chromium-driver ORVANE_CHROMEDRIVER)
  # The browser test installs npm's axe-core into the build.
  find_program(ORVANE_NPM npm)
  orvane_test_need(npm ORVANE_NPM)
  find_program(ORVANE_PROMTOOL promtool)
  find_program(ORVANE_PROMETHEUS prometheus)
  if(ORVANE_PROMTOOL AND ORVANE_PROMETHEUS)
    set(ORVANE_HAVE_PROMETHEUS TRUE)
  endif()
  orvane_test_need(prometheus ORVANE_HAVE_PROMETHEUS)
  # The ABI is compared in the build that is shipped (with debug info).
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    find_program(ABIDIFF abidiff)
    orvane_test_need(abigail-tools ABIDIFF)
  endif()
endif()

if(ORVANE_BUILD_BENCH)
  find_package(benchmark QUIET)
  orvane_test_need(libbenchmark-dev benchmark_FOUND)
  # bench/run_all.sh counts instructions under callgrind.
  find_path(ORVANE_CALLGRIND_INCLUDE valgrind/callgrind.h)
  find_program(ORVANE_VALGRIND valgrind)
  if(ORVANE_CALLGRIND_INCLUDE AND ORVANE_VALGRIND)
    set(ORVANE_HAVE_VALGRIND TRUE)
  endif()
  orvane_test_need(valgrind ORVANE_HAVE_VALGRIND)
endif()

if(ORVANE_MISSING_TEST_PACKAGES)
  list(REMOVE_DUPLICATES ORVANE_MISSING_TEST_PACKAGES)
  list(JOIN ORVANE_MISSING_TEST_PACKAGES " " missing)
  message(FATAL_ERROR "The tests and benchmarks need Debian packages that are not installed: ${missing}\n"
    "Install them with: .ci/install-deps.sh --test\n"
    "(or configure with the preset default, which builds no test)")
endif()
