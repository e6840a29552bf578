# The capture tool. capture_media_test needs no song and no graphics device;
# capture_tool_test runs the real program on the CPU driver at tiny sizes.
intro_add_test(capture_media_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_media_test.cpp
  LIBS capture_media capture_demo scene_renderer
  LABELS capture)

intro_add_test(capture_tool_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_tool_test.cpp
  LIBS Threads::Threads
  LABELS capture)
target_compile_definitions(capture_tool_test PRIVATE CAPTURE_EXE="$<TARGET_FILE:capture>"
                           SCENE_STILL_EXE="$<TARGET_FILE:scene-still>"
                           SONG_CORPUS_DIR="${CMAKE_CURRENT_LIST_DIR}/fuzz/song_corpus")
add_dependencies(capture_tool_test capture scene-still)
