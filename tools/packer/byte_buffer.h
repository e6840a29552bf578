// byte_buffer.h - bytes appended to a growing block, for the packer's tool on
// the build machine (not the stub): a failed allocation is remembered rather
// than reported at each call.
//
//     ByteBuffer buffer = {0};
//     ByteBufferAppend(&buffer, bytes, size);  ...
//     if (buffer.failed) ... out of memory ...
//     free(buffer.bytes);
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct ByteBuffer {
    uint8_t* bytes;
    size_t size, capacity;
    int failed;  // memory ran out: what was appended since is lost
} ByteBuffer;

void ByteBufferAppend(ByteBuffer* buffer, const void* bytes, size_t size);
