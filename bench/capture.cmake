# What capturing costs on top of rendering the same frames:
#   ./capture_bench [frames [rounds [WxH [mp4|mkv]]]]
add_executable(capture_bench ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
target_link_libraries(capture_bench PRIVATE capture_demo capture_media scene_renderer)
