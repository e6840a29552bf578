# The graphics layer's per-frame cost. Run the present cases under an X server:
#   xvfb-run -a -s "-screen 0 1920x1080x24" ./gpu_bench
add_executable(gpu_bench ${CMAKE_CURRENT_LIST_DIR}/gpu_bench.cpp)
target_link_libraries(gpu_bench PRIVATE gpu benchmark::benchmark)
