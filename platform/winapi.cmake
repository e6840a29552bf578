# The Windows stand-ins: library winapi (the stand-in's start, window, message
# box, cursor, keys, thread, process exit and wave-out, on SDL2 and Xlib) and library winapi_d3d11
# (Direct3D 11 and D3DX11, on the Vulkan module and the HLSL compile).
find_package(SDL2 REQUIRED)
find_package(Threads REQUIRED)

find_package(X11 REQUIRED)

# Standard error and formatted text, without a display: the host's own library
# links them, so that its tests with a recording layer get them too.
add_library(winapi_console STATIC ${CMAKE_CURRENT_LIST_DIR}/win32_console.cpp)
target_include_directories(winapi_console PUBLIC ${PROJECT_SOURCE_DIR})

add_library(winapi STATIC
  ${CMAKE_CURRENT_LIST_DIR}/stand_in.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mmsystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wave_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_stats.cpp)
target_include_directories(winapi PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(winapi PUBLIC winapi_console SDL2::SDL2 Threads::Threads PRIVATE X11::X11)

add_library(winapi_d3d11 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/d3d11.cpp
  ${CMAKE_CURRENT_LIST_DIR}/d3dx11.cpp)
target_include_directories(winapi_d3d11 PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(winapi_d3d11 PUBLIC winapi gpu)
