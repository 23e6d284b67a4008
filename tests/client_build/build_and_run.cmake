# cmake -DSOURCE_DIR= -DBINARY_DIR= -DCLIENT_INCLUDE_DIR= -DCLIENT_LIBRARY= [-DBUILD_TYPE=] -P build_and_run.cmake
# Configures SOURCE_DIR over the client library given, builds the records
# program (and, for it, libOrvane) alone, and runs it with that library.
foreach(var SOURCE_DIR BINARY_DIR CLIENT_INCLUDE_DIR CLIENT_LIBRARY)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
if(NOT BUILD_TYPE)
  set(BUILD_TYPE RelWithDebInfo)
endif()

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
  message(STATUS "${what}: done")
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

run_step("configure over ${CLIENT_LIBRARY}" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR}
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DORVANE_QELD_INCLUDE_DIR=${CLIENT_INCLUDE_DIR}
  -DORVANE_QELD_LIBRARY=${CLIENT_LIBRARY} -DORVANE_CLIENT_RECORDS_CHECK=ON -DORVANE_BUILD_TOOLS=OFF)
run_step("build" ${CMAKE_COMMAND} --build ${BINARY_DIR} --parallel 4 --target client_records_test)

get_filename_component(client_dir ${CLIENT_LIBRARY} DIRECTORY)
set(program ${BINARY_DIR}/tests/client_build/client_records_test)
# What the library and the program load is the client library given.
run_step("ldd" ldd ${BINARY_DIR}/lib/libOrvane/libOrvane.so.1)
string(REGEX MATCH "libqeld\\.so\\.1 => ([^ ]+)" found "${step_output}")
get_filename_component(loaded "${CMAKE_MATCH_1}" REALPATH)
get_filename_component(given "${CLIENT_LIBRARY}" REALPATH)
if(NOT loaded STREQUAL given)
  message(FATAL_ERROR "libOrvane loads ${loaded}, not the client library given (${given})")
endif()
run_step("records over it" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${client_dir} ${program})
message("${step_output}")
