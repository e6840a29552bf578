# Host tests: start-up and frame loop against a recording layer, the per-frame
# update, the wave-out bookkeeping, and the real layer without display or sound.
find_package(X11 REQUIRED)
find_package(Threads REQUIRED)

add_library(host_recording_layer STATIC ${CMAKE_CURRENT_LIST_DIR}/host_recording_layer.cpp)
target_link_libraries(host_recording_layer PUBLIC intro_host)
intro_add_test(host_startup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_startup_test.cpp
  LIBS intro_host host_recording_layer
  LABELS host)

intro_add_test(host_frame_update_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_frame_update_test.cpp
  LIBS frame_update
  LABELS host)

intro_add_test(host_silent_clock_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_silent_clock_test.cpp
  LIBS intro_host
  LABELS host)

intro_add_test(host_wave_queue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_wave_queue_test.cpp
  LIBS winapi
  LABELS host)

intro_add_test(host_audio_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_audio_test.cpp
  LIBS winapi song synth
  LABELS host)

intro_add_test(host_layer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_layer_test.cpp
  LIBS winapi winapi_d3d11
  LABELS host)

# The real program under Xvfb. The long run plays the whole song (three minutes).
foreach(run host_run_test host_run_long_test)
  if(run STREQUAL host_run_long_test)
    set(label long)
  else()
    set(label host)
  endif()
  intro_add_test(${run} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${run}.cpp LIBS X11::X11 LABELS ${label})
  target_compile_definitions(${run} PRIVATE INTRO_PATH="$<TARGET_FILE:intro>")
  add_dependencies(${run} intro)
endforeach()

intro_add_test(host_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_window_test.cpp
  LIBS winapi X11::X11 Threads::Threads
  LABELS host)

intro_add_test(host_d3d11_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_d3d11_test.cpp
  LIBS winapi winapi_d3d11 X11::X11
  LABELS host)
