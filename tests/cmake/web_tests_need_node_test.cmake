# Configures a project that takes the web page's tests (tests/web.cmake) on a
# search path where no program is found, as on a machine without Node.js, and
# passes only when the configure fails and says that Node.js is missing: the
# browser suite can never vanish from a run without a word.
# The build tool is given, since it is not found either.
#   cmake -DSOURCE=<repo> -DWORK=<scratch dir> -DMAKE_PROGRAM=<make> -P web_tests_need_node_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/src)
file(WRITE ${WORK}/src/CMakeLists.txt
  "cmake_minimum_required(VERSION 3.23)\n"
  "project(web_tests_without_node NONE)\n"
  "enable_testing()\n"
  "include(${SOURCE}/tests/web.cmake)\n")

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
          -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${WORK})
if(result EQUAL 0)
  message(FATAL_ERROR "the configure succeeded without Node.js:\n${out}${err}")
endif()
if(NOT err MATCHES "Node\\.js \\(node\\) runs the web page's tests and was not found")
  message(FATAL_ERROR "the configure failed, but not for the missing Node.js:\n${err}")
endif()
message(STATUS "the configure fails without Node.js")
