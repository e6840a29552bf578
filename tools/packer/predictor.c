// predictor.c - see predictor.h. Integers only, so the packer on Linux and
// the stub on Windows compute the same probabilities bit for bit.
#include "tools/packer/predictor.h"

enum {
    COUNTER_LIMIT = 15,   // a counter's rate stops falling at 1/31.5
    WEIGHT_ONE = 1 << 16, // a mixer weight of 1
    LEARNING_SHIFT = 13,  // the mixer's step: error x input >> this
};

// The logistic function 4096 / (1 + e^-x) at x = -8, -7.5, ... 8.
static const int16_t LOGISTIC_SAMPLES[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                                             310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                                             3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};

// From the logistic domain (x 256) to a probability of 4096, interpolated.
static int Squash(int x) {
    if (x > 2047) x = 2047;
    if (x < -2047) x = -2047;
    const int within = x & 127, sample = (x >> 7) + 16;
    return (LOGISTIC_SAMPLES[sample] * (128 - within) + LOGISTIC_SAMPLES[sample + 1] * within + 64) >> 7;
}

static uint32_t Scramble(uint32_t x) {
    x ^= x >> 15;
    x *= 0x2C1B3C6DU;
    x ^= x >> 12;
    return x;
}

size_t PredictorBytes(int models, int tableBits) {
    return sizeof(Predictor) + ((size_t)models << tableBits) * sizeof(uint32_t);
}

// A counter holds the probability of a 1 in its top 22 bits, stored as the
// difference from 1/2 so that zeroed memory reads as "no idea", and in its low
// bits how often it was updated: it moves by 1/(n + 1.5) after n updates,
// down to a floor.
static int CounterSlowP12(uint32_t counter) { return (int)((counter ^ 0x80000000U) >> 20); }
static int CounterFastP12(uint32_t counter) { return (int)((counter >> 4 & 0xFFF) ^ 0x800U); }

static void Predict(Predictor* predictor) {
    const int models = predictor->models;
    uint32_t position = 0;
    while ((predictor->partialByte >> position) > 1) ++position;
    predictor->weights = predictor->weightSets[position];
    int64_t dot = 0;
    for (int m = 0; m < models; ++m) {
        const uint32_t hash = Scramble(predictor->contextHashes[m] + predictor->partialByte * 0x9E3779B1U);
        predictor->counters[m] =
            predictor->tables + ((uint32_t)m << predictor->tableBits) + (hash >> (32 - predictor->tableBits));
        predictor->inputs[2 * m] = predictor->stretchTable[CounterSlowP12(*predictor->counters[m])];
        predictor->inputs[2 * m + 1] = predictor->stretchTable[CounterFastP12(*predictor->counters[m])];
    }
    predictor->inputs[2 * models] = 256;
    for (int i = 0; i <= 2 * models; ++i) dot += (int64_t)predictor->inputs[i] * predictor->weights[i];
    predictor->mixed = Squash((int)(dot >> 16));
}

static void StartByte(Predictor* predictor) {
    for (int m = 0; m < predictor->models; ++m) {
        uint32_t hash = (uint32_t)(m + 1) * 0x2545F491U;
        for (int k = 0; k < 8; ++k) {
            if (predictor->masks[m] >> k & 1) hash = Scramble(hash + (uint32_t)(predictor->history >> (8 * k) & 255) + 1) * 0x9E3779B1U;
        }
        predictor->contextHashes[m] = hash;
    }
    predictor->partialByte = 1;
}

void PredictorInit(Predictor* predictor, const uint8_t* masks, int models, int tableBits) {
    predictor->models = models;
    predictor->tableBits = tableBits;
    for (int m = 0; m < models; ++m) predictor->masks[m] = masks[m];
    // stretch = squash^-1, so that Squash(stretchTable[p]) is p within a step.
    int next = 0;
    for (int x = -2047; x <= 2047; ++x) {
        const int p = Squash(x);
        while (next <= p) predictor->stretchTable[next++] = (int16_t)x;
    }
    while (next < 4096) predictor->stretchTable[next++] = 2047;
    predictor->tables = (uint32_t*)(predictor + 1);
    for (int set = 0; set < 8; ++set) {
        for (int i = 0; i < 2 * models; ++i) predictor->weightSets[set][i] = WEIGHT_ONE / 8;
    }
    StartByte(predictor);
    Predict(predictor);
}

int PredictorP(const Predictor* predictor) { return predictor->mixed * 16 + 8; }

void PredictorUpdate(Predictor* predictor, int bit) {
    const int models = predictor->models;
    const int32_t error = ((int32_t)bit << 12) - predictor->mixed;
    for (int i = 0; i <= 2 * models; ++i) predictor->weights[i] += (predictor->inputs[i] * error) >> LEARNING_SHIFT;
    for (int m = 0; m < models; ++m) {
        uint32_t* counter = predictor->counters[m];
        const int count = (int)(*counter & 15);
        const int32_t slow = (int32_t)((*counter >> 16) ^ 0x8000U);
        const int32_t fast = (int32_t)((*counter >> 4 & 0xFFF) ^ 0x800U);
        const int32_t slowMoved = slow + ((bit ? 0xFFFF : 0) - slow) * 2 / (2 * count + 3);
        const int32_t fastMoved = fast + (((bit ? 0xFFF : 0) - fast) >> 1);
        *counter = ((uint32_t)slowMoved ^ 0x8000U) << 16 | ((uint32_t)fastMoved ^ 0x800U) << 4 |
                   (uint32_t)(count < COUNTER_LIMIT ? count + 1 : count);
    }
    predictor->partialByte = predictor->partialByte << 1 | (uint32_t)bit;
    if (predictor->partialByte >= 256) {
        predictor->history = predictor->history << 8 | (predictor->partialByte & 255);
        StartByte(predictor);
    }
    Predict(predictor);
}
