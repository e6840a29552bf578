# The built-in song, the song file and song text readers, their fuzzers and the render-song tool.
intro_add_test(song_tables_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/song_tables_test.cpp
  LIBS song synth
  LABELS song)
# The whole soundtrack, pinned bit for bit (two renders of the song).
intro_add_test(song_soundtrack_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/song_soundtrack_test.cpp
  LIBS song song_file synth
  LABELS song)
target_compile_definitions(song_soundtrack_test PRIVATE FIXTURES_DIR="${CMAKE_CURRENT_LIST_DIR}/fixtures")
intro_add_test(song_envelope_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/song_envelope_test.cpp
  LIBS song synth
  LABELS song)
intro_add_test(song_file_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/song_file_test.cpp
  LIBS song song_file synth
  LABELS song)

# The fuzzers are built with clang at test time, over the loaders and the
# synthesizer's own sources, and run for a few seconds each.
get_target_property(song_fuzz_synth_sources synth SOURCES)
get_target_property(song_fuzz_synth_dir synth SOURCE_DIR)
get_target_property(song_fuzz_file_sources song_file SOURCES)
set(song_fuzz_sources ${PROJECT_SOURCE_DIR}/tools/common/small_file.cpp)
foreach(source ${song_fuzz_file_sources})
  list(APPEND song_fuzz_sources ${PROJECT_SOURCE_DIR}/song/${source})
endforeach()
foreach(source ${song_fuzz_synth_sources})
  if(source MATCHES "\\.cpp$")
    if(NOT IS_ABSOLUTE ${source})
      set(source ${song_fuzz_synth_dir}/${source})
    endif()
    list(APPEND song_fuzz_sources ${source})
  endif()
endforeach()
foreach(fuzzer song_file song_text)
  add_test(NAME ${fuzzer}_fuzz
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/fuzz/run_song_fuzz.sh ${PROJECT_SOURCE_DIR}
                   ${CMAKE_CURRENT_BINARY_DIR}/${fuzzer}_fuzz 10 ${fuzzer} ${song_fuzz_sources})
  set_tests_properties(${fuzzer}_fuzz PROPERTIES LABELS "song;fuzz" TIMEOUT 600)
endforeach()

intro_add_test(song_text_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/song_text_test.cpp
  LIBS song song_file synth
  LABELS song)
target_compile_definitions(song_text_test PRIVATE SONG_CORPUS_DIR="${CMAKE_CURRENT_LIST_DIR}/fuzz/song_corpus")

intro_add_test(song_render_tool_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/song_render_tool_test.cpp
  LIBS song song_file synth
  LABELS song)
target_compile_definitions(song_render_tool_test PRIVATE
  RENDER_SONG_EXE="$<TARGET_FILE:render-song>"
  SONG_CORPUS_DIR="${CMAKE_CURRENT_LIST_DIR}/fuzz/song_corpus")
add_dependencies(song_render_tool_test render-song)

intro_add_test(song_stems_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/song_stems_test.cpp
  LIBS song song_file synth
  LABELS song)
