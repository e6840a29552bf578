# The Vulkan module and the HLSL compile stand-in. gpu_tests runs headless;
# gpu_present_tests needs an X server and runs under xvfb-run.
intro_add_test(gpu_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_test.cpp LIBS gpu LABELS gpu)

find_package(X11 REQUIRED)
find_program(XVFB_RUN xvfb-run REQUIRED)
add_executable(gpu_present_tests ${CMAKE_CURRENT_LIST_DIR}/gpu_present_test.cpp)
target_link_libraries(gpu_present_tests PRIVATE gpu X11::X11 GTest::gtest GTest::gtest_main)
target_include_directories(gpu_present_tests PRIVATE ${PROJECT_SOURCE_DIR})
# A private X server with a 24-bit screen.
add_test(NAME gpu_present
         COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:gpu_present_tests>)
set_tests_properties(gpu_present PROPERTIES LABELS "gpu;display" TIMEOUT 120)

# intro and capture run under the validation layer, which must report nothing.
intro_add_test(validation_run_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/validation_run_test.cpp LABELS gpu)
target_compile_definitions(validation_run_test PRIVATE INTRO_PATH="$<TARGET_FILE:intro>"
                                                      CAPTURE_PATH="$<TARGET_FILE:capture>")
add_dependencies(validation_run_test intro capture)
