# The scene shaders, rendered through the tools' headless scene renderer.
intro_add_test(shaders_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shaders_test.cpp
  LIBS scene_renderer
  LABELS shaders)
target_compile_definitions(shaders_test PRIVATE
  SCENE_FIXTURE_DIR="${CMAKE_CURRENT_LIST_DIR}/fixtures/scenes")
