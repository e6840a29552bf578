# Library gpu: the Vulkan compute/present module (gpu.h) and the HLSL compile
# (hlsl_compile.h) on glslang's static libraries, its modules checked by SPIRV-Tools' validator.
find_package(Vulkan REQUIRED)
find_package(SDL2 REQUIRED)
find_package(Threads REQUIRED)
find_package(glslang CONFIG REQUIRED)
find_package(SPIRV-Tools CONFIG REQUIRED)

add_library(gpu STATIC
  ${CMAKE_CURRENT_LIST_DIR}/gpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpu_present.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpu_spirv_fixup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spirv_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spirv_shape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hlsl_compile.cpp)
target_include_directories(gpu PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(gpu
  PUBLIC Vulkan::Vulkan SDL2::SDL2
  PRIVATE glslang::glslang glslang::SPIRV glslang::HLSL glslang::glslang-default-resource-limits
          SPIRV-Tools-static
          Threads::Threads)
