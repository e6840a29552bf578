# The studio: its pieces without a window, and the real program on a private
# X server (keys by xdotool, pictures grabbed from the screen and compared with
# capture's stills).
intro_add_test(studio_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/studio_test.cpp
  LIBS studio_core
  LABELS studio)

intro_add_test(studio_run_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/studio_run_test.cpp
  LIBS song_file song scene_renderer X11::X11
  LABELS studio)
target_compile_definitions(studio_run_test PRIVATE STUDIO_PATH="$<TARGET_FILE:studio>"
                                                   SONG_CORPUS_DIR="${CMAKE_CURRENT_LIST_DIR}/fuzz/song_corpus"
                                                   CAPTURE_PATH="$<TARGET_FILE:capture>")
add_dependencies(studio_run_test studio capture)
