# The build itself: a library that programs and tests link must exist, or the
# configure fails (each case configures a copy of the project without it).
foreach(case "song;song/CMakeLists.txt" "gpu;platform/gpu.cmake")
  list(GET case 0 target_name)
  list(GET case 1 defined_in)
  add_test(NAME build_requires_${target_name}
           COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/missing_${target_name}
                   -DTARGET_NAME=${target_name} -DDEFINED_IN=${defined_in}
                   -P ${CMAKE_CURRENT_LIST_DIR}/cmake/missing_target_test.cmake)
  set_tests_properties(build_requires_${target_name} PROPERTIES LABELS build TIMEOUT 300)
endforeach()

# The graphics module's headless users (the capture tool, its own tests) do not
# link the X11 client library; the window stand-in does.
foreach(program capture gpu_tests)
  add_test(NAME build_headless_${program}_links_no_x11
           COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${program}>
                   -P ${CMAKE_CURRENT_LIST_DIR}/cmake/links_no_x11_test.cmake)
  set_tests_properties(build_headless_${program}_links_no_x11 PROPERTIES LABELS build)
endforeach()

# The browser suite needs Node.js: without it the configure fails and says so.
add_test(NAME build_web_tests_need_node
         COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/web_tests_without_node
                 -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
                 -P ${CMAKE_CURRENT_LIST_DIR}/cmake/web_tests_need_node_test.cmake)
set_tests_properties(build_web_tests_need_node PROPERTIES LABELS build)
