# Whole-song render speed of the synthesizer on one thread:
#   ./synth_bench [repeats]
# Renders the built-in song.
add_executable(synth_bench ${CMAKE_CURRENT_LIST_DIR}/synth_bench.cpp)
target_link_libraries(synth_bench PRIVATE synth song)
target_include_directories(synth_bench PRIVATE ${PROJECT_SOURCE_DIR})
