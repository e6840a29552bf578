# Synthesizer engine tests.
intro_add_test(synth_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/synth_math_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/synth_units_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/synth_render_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/synth_validate_test.cpp
  LIBS synth
  LABELS synth)
