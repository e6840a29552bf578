# The web page in headless Chromium (WebGPU on SwiftShader), with Node's own
# test runner. Needs build-web/ (tools/build-web.sh) and the npm packages
# (tools/setup-web-tests.sh), which tools/test.sh provides. Without Node.js
# the configure fails: the suite never goes missing without a word.
find_program(NODE_EXECUTABLE node)
if(NOT NODE_EXECUTABLE)
  message(FATAL_ERROR "Node.js (node) runs the web page's tests and was not found: "
                      "tools/setup.sh installs it, or configure with -DINTRO_TESTS=OFF to build "
                      "without the tests")
endif()
foreach(suite still_frame scene_translation scene_source scene_sines noise_table page_errors page_messages serve_web render_song frame_clock song_clock song_player synth_audio play)
  add_test(NAME web_${suite}
    COMMAND ${NODE_EXECUTABLE} --test
            ${CMAKE_CURRENT_LIST_DIR}/web/${suite}.test.mjs
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(web_${suite} PROPERTIES LABELS web TIMEOUT 600
    ENVIRONMENT "INTRO_CAPTURE=$<TARGET_FILE:capture>;NATIVE_RENDER_SONG=$<TARGET_FILE:render-song>")
endforeach()
