# The Direct3D 11 stand-in's own cost per frame (needs an X server; see the source).
add_executable(host_layer_bench ${CMAKE_CURRENT_LIST_DIR}/host_layer_bench.cpp)
target_link_libraries(host_layer_bench PRIVATE winapi winapi_d3d11 benchmark::benchmark)
