# What several layers share (base/): here the small file reader's reasons,
# in a program of its own, which stands in for open and stat on one path.
intro_add_test(base_small_file_errno_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_small_file_errno_test.cpp
  LIBS base
  LABELS tools)
