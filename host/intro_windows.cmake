# intro.exe, built for size: the demo as one small program that needs only
# Windows' own DLLs. Its host, synthesizer and song are compiled here again,
# for size (-Os, every function and datum in a section of its own, no
# exceptions, no RTTI, no unwind tables), and linked without the C and C++
# runtimes: its own entry point (entry_windows.cpp) and the two block routines
# the compiler calls (compiler_helpers_windows.cpp), unused sections
# collected, symbols stripped. Floating point keeps the flags of every other
# build (no contraction, no fast-math), so the song renders the same bits. The
# straight-line programs of the song cost more bytes than the whole rest of the
# program, so the song plays on the unit machine.
#
# The synthesizer and the song form an object library of their own, which
# intro-soundtrack.exe (tests/wine) links too: the soundtrack the tests read is
# rendered by the very code intro.exe carries.

# The compile options of the small build.
add_library(intro_size_options INTERFACE)
target_compile_options(intro_size_options INTERFACE -Os -ffunction-sections -fno-exceptions
                       -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables)

# Sources of a library target of this build, as full paths, without `excluded`.
function(intro_sources_of target excluded out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  list(REMOVE_ITEM sources ${excluded})
  list(TRANSFORM sources PREPEND ${dir}/)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# The song's texts as a string (song_fault_text.cpp) and its straight-line programs are left out.
intro_sources_of(synth song_fault_text.cpp synth_sources)
intro_sources_of(song song_fast_path.cpp song_sources)
add_library(intro_size_synth OBJECT ${synth_sources} ${song_sources})
target_include_directories(intro_size_synth PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(intro_size_synth PRIVATE SONG_UNIT_MACHINE_ONLY)
target_link_libraries(intro_size_synth PUBLIC intro_size_options)

intro_sources_of(frame_update music_values.cpp frame_update_sources)
intro_sources_of(intro_host "" host_sources)
add_executable(intro WIN32 ${host_sources} ${frame_update_sources} d3dx11_windows.cpp windows_start.cpp
                           entry_windows.cpp compiler_helpers_windows.cpp intro_windows.rc)
target_include_directories(intro PRIVATE ${PROJECT_SOURCE_DIR})
set_source_files_properties(compiler_helpers_windows.cpp PROPERTIES COMPILE_OPTIONS -fno-tree-loop-distribute-patterns)
target_link_libraries(intro PRIVATE intro_size_synth scene_source intro_size_options)
# Windows' own DLLs only: kernel32, user32, shell32 (the command line), d3d11,
# winmm (wave-out); dxguid holds the interface identifiers as data.
target_link_options(intro PRIVATE -nostdlib -Wl,-e,IntroEntry -Wl,--gc-sections -s)
target_link_libraries(intro PRIVATE kernel32 user32 shell32 d3d11 winmm dxguid)
