// pack.c - see pack.h.
#include "tools/packer/pack.h"

#include <stdlib.h>
#include <string.h>

#include "tools/packer/byte_buffer.h"
#include "tools/packer/predictor.h"
#include "tools/packer/unpack.h"
#include "tools/packer/x86_addresses.h"

const uint8_t PACK_DEFAULT_MASKS[] = {0x00, 0x01, 0x03, 0x31, 0xC1, 0x2A, 0x02, 0x19, 0x06, 0xC8, 0x05, 0x0C};
const int PACK_DEFAULT_MODELS = (int)sizeof PACK_DEFAULT_MASKS;

static void Put(ByteBuffer* output, uint8_t byte) { ByteBufferAppend(output, &byte, 1); }

int Pack(const uint8_t* program, size_t size, const uint8_t* masks, int models, int addressesAbsolute,
         PackedBytes* packed) {
    ByteBuffer output = {NULL, 0, 0, 0};
    if (size > PACKED_MAX_UNPACKED_BYTES) return 0;
    // Tables of 16 counters a byte, twice the 8 bits each model can touch:
    // most contexts recur, so few of them meet another's counter.
    int tableBits = PACKED_MIN_TABLE_BITS;
    while (tableBits < PACKED_MAX_TABLE_BITS && ((size_t)1 << tableBits) < size * 16) ++tableBits;
    uint8_t* filtered = (uint8_t*)malloc(size + 1);
    Predictor* predictor = (Predictor*)calloc(1, PredictorBytes(models, tableBits));
    if (filtered == NULL || predictor == NULL) {
        free(filtered);
        free(predictor);
        return 0;
    }
    if (size > 0) memcpy(filtered, program, size);
    if (addressesAbsolute) X86AddressesToAbsolute(filtered, size);

    const uint32_t check = PackedCheck(program, size);
    for (int k = 0; k < 4; ++k) Put(&output, (uint8_t)(size >> (8 * k)));
    for (int k = 0; k < 4; ++k) Put(&output, (uint8_t)(check >> (8 * k)));
    Put(&output, addressesAbsolute ? PACKED_X86_ADDRESSES_ABSOLUTE : 0);
    Put(&output, (uint8_t)models);
    Put(&output, (uint8_t)tableBits);
    for (int m = 0; m < models; ++m) Put(&output, masks[m]);

    PredictorInit(predictor, masks, models, tableBits);
    uint32_t low = 0, high = 0xFFFFFFFFU;
    for (size_t i = 0; i < size; ++i) {
        for (int b = 7; b >= 0; --b) {
            const int bit = filtered[i] >> b & 1;
            const uint32_t mid = low + (uint32_t)(((uint64_t)(high - low) * (uint32_t)PredictorP(predictor)) >> 16);
            if (bit) {
                high = mid;
            } else {
                low = mid + 1;
            }
            PredictorUpdate(predictor, bit);
            while (((low ^ high) & 0xFF000000U) == 0) {
                Put(&output, (uint8_t)(high >> 24));
                low <<= 8;
                high = high << 8 | 255;
            }
        }
    }
    // All four bytes of the low end: whatever follows them in the packed
    // program (a section's padding) then cannot move the decoder's value
    // out of the last interval.
    for (int k = 3; k >= 0; --k) Put(&output, (uint8_t)(low >> (8 * k)));

    free(filtered);
    free(predictor);
    if (output.failed) {
        free(output.bytes);
        return 0;
    }
    packed->bytes = output.bytes;
    packed->size = output.size;
    return 1;
}
