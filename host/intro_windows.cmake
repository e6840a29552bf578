# intro.exe, built for size: the demo as one small program that needs only
# Windows' own DLLs. Its host, synthesizer and song are compiled here again,
# for size (-Os, every function in a section of its own, no exceptions, no
# RTTI, no unwind tables), and linked without the C and C++ runtimes: its own
# entry point (entry_windows.cpp) and the few routines the compiler calls
# (compiler_helpers_windows.cpp), unused sections collected, symbols
# stripped. Floating point keeps the flags of every other build (no
# contraction, no fast-math), so the song renders the same bits. The song's
# straight-line programs would cost more bytes than the whole rest of the
# program, so the song plays on the unit machine.
#
# The objects form libraries, which the test programs of tests/wine link too: intro-probe.exe (the host with the probe shader) and
# intro-soundtrack.exe (the song as intro.exe renders it).
#
# (Data sections are left whole: mingw-w64 would move zero-filled data, the
# synthesizer's hundreds of megabytes, out of .bss into the file.)

# The compile options of the small build.
add_library(intro_size_options INTERFACE)
target_compile_options(intro_size_options INTERFACE -Os -mcmodel=small -ffunction-sections -fno-exceptions -fno-rtti
                       -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables)
# The synthesizer's 2^x table is computed at start-up rather than carried
# (synth/exp2.h); every object of the build must agree on where it lives.
target_compile_definitions(intro_size_options INTERFACE EXP2_TABLE_FILLED_AT_RUN_TIME)
# intro.exe is optimised at link time as well, as one unit: what no caller
# reaches is dropped, small functions called once are inlined across files and
# its functions are packed without the 16-byte alignment of a section apiece.
# The objects carry machine code too (fat), for the programs linked without
# it and for the link map that counts the parts (intro-parts, below). The
# compiler's helpers stay out of it: the link-time code would define the
# stack probe a second time beside the C runtime's in the test programs.
set(INTRO_LINK_TIME_OPTIMISATION "$<$<COMPILE_LANGUAGE:CXX>:-flto;-ffat-lto-objects>")

# Sources of a library target of this build, as full paths, without `excluded`.
function(intro_sources_of target excluded out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  list(REMOVE_ITEM sources ${excluded})
  list(TRANSFORM sources PREPEND ${dir}/)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# The synthesizer and the song, without the song faults as strings
# (song_fault_text.cpp) and without the straight-line programs.
intro_sources_of(synth song_fault_text.cpp synth_sources)
intro_sources_of(song song_fast_path.cpp song_sources)
add_library(intro_size_synth OBJECT ${synth_sources} ${song_sources})
target_include_directories(intro_size_synth PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(intro_size_synth PRIVATE SONG_UNIT_MACHINE_ONLY)
target_link_libraries(intro_size_synth PUBLIC intro_size_options)
target_compile_options(intro_size_synth PRIVATE ${INTRO_LINK_TIME_OPTIMISATION})

# The host: start-up, frame loop and frame update, and the command line.
intro_sources_of(frame_update "" frame_update_sources)
intro_sources_of(intro_host "" host_sources)
add_library(intro_size_host OBJECT ${host_sources} ${frame_update_sources} windows_start.cpp)
target_include_directories(intro_size_host PUBLIC ${PROJECT_SOURCE_DIR})
# (An object library hands its objects only to the programs that name it: each
# program names intro_size_synth as well.)
target_link_libraries(intro_size_host PUBLIC intro_size_options intro_size_synth scene_source)
target_compile_options(intro_size_host PRIVATE ${INTRO_LINK_TIME_OPTIMISATION})
# Windows' own DLLs only: kernel32, user32, shell32 (the command line), d3d11,
# winmm (wave-out); dxguid holds the interface identifiers as data.
target_link_libraries(intro_size_host INTERFACE kernel32 user32 shell32 d3d11 winmm dxguid)

# The routines the compiler calls by name (block copy, fill and compare, the
# stack probe). The test programs link them in place of the C runtime's, so that
# they run under test too.
add_library(intro_size_runtime OBJECT compiler_helpers_windows.cpp)
target_compile_options(intro_size_runtime PRIVATE -fno-tree-loop-distribute-patterns)
target_link_libraries(intro_size_runtime PUBLIC intro_size_options)

# Its own entry point and the compiler loader, compiled once for the two links below.
add_library(intro_size_main OBJECT d3dx11_windows.cpp entry_windows.cpp)
target_link_libraries(intro_size_main PUBLIC intro_size_host)
target_compile_options(intro_size_main PRIVATE ${INTRO_LINK_TIME_OPTIMISATION})

set(intro_size_objects intro_size_main intro_size_host intro_size_synth intro_size_runtime)
# No time stamp in the header: the same sources give the same bytes.
set(intro_size_link_options -nostdlib -Wl,-e,IntroEntry -Wl,--gc-sections -s -Wl,--no-insert-timestamp)
add_executable(intro WIN32 intro_windows.rc)
target_link_libraries(intro PRIVATE ${intro_size_objects})
target_link_options(intro PRIVATE -flto -Os -mcmodel=small ${intro_size_link_options})

# The same objects linked without link-time optimisation, for the link map
# alone: optimised as one unit, intro.exe's code no longer tells which folder
# each byte came from; this link's does (bench/exe_sizes.sh).
add_executable(intro-parts WIN32 intro_windows.rc)
target_link_libraries(intro-parts PRIVATE ${intro_size_objects})
target_link_options(intro-parts PRIVATE -fno-lto ${intro_size_link_options} -Wl,-Map=${CMAKE_BINARY_DIR}/intro-parts.map)
