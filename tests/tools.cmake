# What the tools share (tools/common): outputs that appear whole, file identity.
intro_add_test(tools_common_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools_common_test.cpp
  LIBS tools_common song song_file synth
  LABELS tools)
