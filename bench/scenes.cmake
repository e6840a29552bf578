# One frame of each scene, in both passes, at 640x360 on the Vulkan module's
# device (Mesa's CPU driver where there is no GPU).
add_executable(scenes_bench ${CMAKE_CURRENT_LIST_DIR}/scenes.cpp)
target_link_libraries(scenes_bench PRIVATE scene_renderer benchmark::benchmark)
