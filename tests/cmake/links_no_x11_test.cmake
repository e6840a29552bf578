# Passes when the program BINARY does not itself need the X11 client library:
# headless users of the graphics module must not pull in the window system.
#   cmake -DBINARY=<program> -P links_no_x11_test.cmake
execute_process(COMMAND readelf -d ${BINARY} RESULT_VARIABLE result OUTPUT_VARIABLE dynamic)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${BINARY}")
endif()
if(dynamic MATCHES "NEEDED[^\n]*libX11")
  message(FATAL_ERROR "${BINARY} needs libX11")
endif()
if(NOT dynamic MATCHES "NEEDED[^\n]*libvulkan")
  message(FATAL_ERROR "${BINARY} does not use the graphics module at all")
endif()
