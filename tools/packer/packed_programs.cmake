# The packed Windows programs: intro-packed.exe (intro.exe) and, for the Wine
# tests, intro-probe-packed.exe (intro-probe.exe). Each is the loader stub
# with its program packed by the build machine's intro-pack, which
# tools/build-windows.sh builds and names in INTRO_PACKER.
set(INTRO_PACKER "" CACHE FILEPATH "The build machine's intro-pack (tools/packer)")

function(intro_add_packed_program name program)
  set(payload ${CMAKE_CURRENT_BINARY_DIR}/packed/${name}_payload.c)
  add_custom_command(OUTPUT ${payload}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packed
    COMMAND ${INTRO_PACKER} $<TARGET_FILE:${program}> ${payload}
    DEPENDS ${program} ${INTRO_PACKER}
    COMMENT "Packing ${program}"
    VERBATIM)
  set(dir ${PROJECT_SOURCE_DIR}/tools/packer)
  # No manifest: intro.exe's asks only to run as its caller, which a 64-bit
  # program does without one (Windows neither virtualises its files nor
  # guesses it to be an installer).
  add_executable(${name} WIN32 ${dir}/stub.c ${dir}/unpack.c ${dir}/predictor.c ${dir}/x86_addresses.c ${payload})
  # A program on the C runtime has exception tables to register and TLS
  # callbacks to call; intro.exe has neither, and its stub spares the code.
  if(ARGN STREQUAL "C_RUNTIME")
    target_compile_definitions(${name} PRIVATE STUB_LOADS_C_RUNTIME_TABLES)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
  # Small, with no C library and no unwind tables, its data reached directly
  # rather than through a pointer apiece (-mcmodel=small), and its functions
  # one after the other, not each in a section of its own aligned to 16
  # bytes; the stub sits at a fixed low base, out of the way of the program's
  # own base. Its layout (stub.ld) is one section with the packed program
  # first and one for the import tables. No time stamp in the header: the
  # same sources give the same bytes.
  target_compile_options(${name} PRIVATE -Os -ffreestanding -fno-asynchronous-unwind-tables -fno-stack-protector
                                         -mno-stack-arg-probe -fno-ident -mcmodel=small)
  target_link_options(${name} PRIVATE -nostdlib -s -Wl,--entry=StubStart -Wl,--disable-dynamicbase
                                      -Wl,--disable-reloc-section -Wl,--image-base=0x400000
                                      -Wl,--gc-sections -Wl,--file-alignment=16 -Wl,--section-alignment=16
                                      -Wl,--no-insert-timestamp -Wl,-T,${dir}/stub.ld)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${dir}/stub.ld)
  target_link_libraries(${name} PRIVATE kernel32)
endfunction()

if(INTRO_PACKER)
  intro_add_packed_program(intro-packed intro)
  # A packed intro of the 16 KiB class: a build that outgrows it fails, and
  # every build after it, for the check runs each time.
  add_custom_target(intro-packed-size-limit ALL
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:intro-packed> -DLIMIT=16384
            -P ${PROJECT_SOURCE_DIR}/tools/packer/size_limit.cmake
    DEPENDS intro-packed
    VERBATIM)
  intro_add_packed_program(intro-probe-packed intro-probe C_RUNTIME)
else()
  message(STATUS "No INTRO_PACKER: intro-packed.exe is not built (tools/build-windows.sh builds it)")
endif()
