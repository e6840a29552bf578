# Writes OUTPUT, a C++ file that holds INPUT as the zero-terminated SceneSource.
# The text is written as hex bytes so that any character survives unchanged.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
math(EXPR total "${byte_count} + 1")
file(WRITE "${OUTPUT}.tmp"
"// Generated from shaders/scenes.hlsl at build time; do not edit.\n"
"#include \"shaders/scene_source.h\"\n"
"extern const char SceneSource[] = {\n${bytes}0x00};\n"
"extern const size_t SceneSourceLength = ${total};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
