// predictor.h - the bit predictor that the packer's coder and the stub's
// decoder share: context models over the previous bytes, each a hashed table
// of adaptive counters, mixed in the logistic domain by one small
// online-trained network whose weights are chosen by the bit's place in the
// byte. Plain C, no C library: it builds into the stub as well, whose size it
// is written for.
//
//     Predictor* predictor = (Predictor*)zeroed_memory;  // PredictorBytes(models, tableBits)
//     PredictorInit(predictor, masks, models, tableBits);
//     for each bit: int p = PredictorP(predictor);  // P(bit = 1), 1..65535 of 65536
//                   ... code the bit with p ...
//                   PredictorUpdate(predictor, bit);
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "tools/packer/packed_format.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Predictor {
    int models;
    int tableBits;
    uint8_t masks[PACKED_MAX_MODELS];
    uint32_t contextHashes[PACKED_MAX_MODELS];  // per model, set at each byte's start
    uint32_t* counters[PACKED_MAX_MODELS];      // the counter each model uses for this bit
    int32_t inputs[2 * PACKED_MAX_MODELS + 1];  // stretched predictions, two a model, and a bias
    int32_t* weights;                           // the weight set for this bit
    uint32_t partialByte;                       // 1, then the bits so far after a leading 1
    uint64_t history;                           // the last 8 bytes, the latest lowest
    int mixed;                                  // the mixer's P(1), 12 bits
    int16_t stretchTable[4096];
    int32_t weightSets[8][2 * PACKED_MAX_MODELS + 1];  // one a bit position
    uint32_t* tables;                           // models << tableBits counters
} Predictor;

// Bytes of zeroed memory a predictor of `models` tables of 2^tableBits counters needs.
size_t PredictorBytes(int models, int tableBits);

// Sets up a predictor in PredictorBytes(models, tableBits) bytes, all zero.
void PredictorInit(Predictor* predictor, const uint8_t* masks, int models, int tableBits);

// The probability that the next bit is 1, in 1/65536, 1 to 65535.
int PredictorP(const Predictor* predictor);

void PredictorUpdate(Predictor* predictor, int bit);

#ifdef __cplusplus
}
#endif
