// byte_buffer.c - see byte_buffer.h.
#include "tools/packer/byte_buffer.h"

#include <stdlib.h>
#include <string.h>

void ByteBufferAppend(ByteBuffer* buffer, const void* bytes, size_t size) {
    if (buffer->failed) return;
    // Subtracted rather than added, so the test itself cannot overflow: size never exceeds
    // capacity.
    if (buffer->capacity - buffer->size < size) {
        const size_t capacity = (buffer->size + size) * 2 + 4096;
        // A failed realloc leaves the old block in buffer->bytes, still the caller's to free.
        uint8_t* grown = (uint8_t*)realloc(buffer->bytes, capacity);
        if (grown == NULL) {
            buffer->failed = 1;
            return;
        }
        buffer->bytes = grown;
        buffer->capacity = capacity;
    }
    if (size > 0) memcpy(buffer->bytes + buffer->size, bytes, size);
    buffer->size += size;
}
