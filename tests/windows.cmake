# The Windows build (tools/build-windows.sh) under Wine and Xvfb: one test
# program, run as two tests that each make their own Wine prefix, the long one
# playing the whole song on the silent clock.
set(INTRO_WINDOWS_BUILD_DIR ${PROJECT_SOURCE_DIR}/build-windows CACHE PATH
    "Folder of the Windows build whose programs the Wine tests run")
add_executable(windows_wine_test ${CMAKE_CURRENT_LIST_DIR}/windows_wine_test.cpp)
target_link_libraries(windows_wine_test PRIVATE GTest::gtest)
target_include_directories(windows_wine_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(windows_wine_test PRIVATE WINDOWS_BUILD_DIR="${INTRO_WINDOWS_BUILD_DIR}"
                                                     RENDER_SONG_PATH="$<TARGET_FILE:render-song>")
add_dependencies(windows_wine_test render-song)
add_test(NAME windows_wine_test COMMAND windows_wine_test --gtest_filter=-WineIntroLong.*)
set_tests_properties(windows_wine_test PROPERTIES LABELS windows TIMEOUT 900)
add_test(NAME windows_wine_long_test COMMAND windows_wine_test --gtest_filter=WineIntroLong.*)
set_tests_properties(windows_wine_long_test PROPERTIES LABELS long TIMEOUT 900)
# The real scenes drawn by the Windows programs under Wine, compiled by Wine
# 10's HLSL compiler (tools/setup-wine-compiler.sh), against the Linux capture.
add_executable(windows_scenes_test windows_scenes_test.cpp)
target_link_libraries(windows_scenes_test PRIVATE GTest::gtest frame_update scene_renderer)
target_include_directories(windows_scenes_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(windows_scenes_test PRIVATE WINDOWS_BUILD_DIR="${INTRO_WINDOWS_BUILD_DIR}"
                                                       RENDER_SONG_PATH="$<TARGET_FILE:render-song>"
                                                       CAPTURE_PATH="$<TARGET_FILE:capture>")
add_dependencies(windows_scenes_test render-song capture)
add_test(NAME windows_scenes_test COMMAND windows_scenes_test)
set_tests_properties(windows_scenes_test PROPERTIES LABELS windows TIMEOUT 1800)
