# The built-in song's specialised programs against the unit machine.
intro_add_test(synth_fastpath_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/synth_fastpath_test.cpp
  LIBS song synth
  LABELS synth song)
