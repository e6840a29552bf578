# The scene shaders: a headless render helper (scene_render), their tests, and
# scene_still, a small tool that renders one frame of a scene to a PNG.
find_package(PNG REQUIRED)

if(NOT TARGET scene_render)
  add_library(scene_render STATIC ${CMAKE_CURRENT_LIST_DIR}/shaders_render.cpp)
  target_include_directories(scene_render PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(scene_render PUBLIC gpu scene_source PNG::PNG)
endif()

intro_add_test(shaders_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shaders_test.cpp
  LIBS scene_render
  LABELS shaders)

add_executable(scene_still ${CMAKE_CURRENT_LIST_DIR}/shaders_still.cpp)
target_link_libraries(scene_still PRIVATE scene_render)
