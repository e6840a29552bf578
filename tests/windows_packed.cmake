# The payload of the Windows build's intro-packed.exe, unpacked by the build
# machine's intro-pack, is the intro.exe it was packed from.
add_executable(packed_payload_test packed_payload_test.cpp)
target_link_libraries(packed_payload_test PRIVATE GTest::gtest GTest::gtest_main)
target_include_directories(packed_payload_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(packed_payload_test PRIVATE WINDOWS_BUILD_DIR="${INTRO_WINDOWS_BUILD_DIR}"
                                                       INTRO_PACK_PATH="$<TARGET_FILE:intro-pack>")
add_dependencies(packed_payload_test intro-pack)
add_test(NAME packed_payload_test COMMAND packed_payload_test)
set_tests_properties(packed_payload_test PROPERTIES LABELS windows TIMEOUT 120)
