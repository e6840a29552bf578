# One frame of each scene, in both passes, at 640x360 on the Vulkan module's
# device (Mesa's CPU driver where there is no GPU).
if(NOT TARGET scene_render)  # defined by the tests when they are built
  find_package(PNG REQUIRED)
  add_library(scene_render STATIC ${PROJECT_SOURCE_DIR}/tests/shaders_render.cpp)
  target_include_directories(scene_render PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(scene_render PUBLIC gpu scene_source PNG::PNG)
endif()
add_executable(scenes_bench ${CMAKE_CURRENT_LIST_DIR}/scenes.cpp)
target_link_libraries(scenes_bench PRIVATE scene_render benchmark::benchmark)
