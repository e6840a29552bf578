# size_limit.cmake - fails the build when a program is larger than its class
# allows: cmake -DPROGRAM=path -DLIMIT=bytes -P size_limit.cmake
file(SIZE "${PROGRAM}" bytes)
if(bytes GREATER LIMIT)
  math(EXPR over "${bytes} - ${LIMIT}")
  get_filename_component(name "${PROGRAM}" NAME)
  message(FATAL_ERROR "${name} is ${bytes} bytes, ${over} over the ${LIMIT} its class allows")
endif()
