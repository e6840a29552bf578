# Configures a copy of the project in which one library target has been
# renamed, and passes only when the configure fails and names the old name:
# a library that a program or test needs can never go missing quietly.
#   cmake -DSOURCE=<repo> -DWORK=<scratch dir> -DTARGET_NAME=song -DDEFINED_IN=song/CMakeLists.txt
#         -P missing_target_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/src)
foreach(item CMakeLists.txt base bench host platform shaders song synth tests tools)
  file(COPY ${SOURCE}/${item} DESTINATION ${WORK}/src)
endforeach()

set(file ${WORK}/src/${DEFINED_IN})
file(READ ${file} text)
# Every command of that file that names the target first: add_library,
# target_link_libraries and the like.
string(REGEX REPLACE "\\(${TARGET_NAME}([ \n])" "(${TARGET_NAME}_renamed\\1" renamed "${text}")
if(renamed STREQUAL text)
  message(FATAL_ERROR "${DEFINED_IN} does not define target ${TARGET_NAME}")
endif()
file(WRITE ${file} "${renamed}")

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${WORK})
if(result EQUAL 0)
  message(FATAL_ERROR "the configure succeeded without target ${TARGET_NAME}:\n${err}")
endif()
if(NOT err MATCHES "[\n ]${TARGET_NAME}[\n ]+which is not a target")
  message(FATAL_ERROR "the configure failed, but not for the missing ${TARGET_NAME}:\n${err}")
endif()
message(STATUS "the configure fails without target ${TARGET_NAME}")
