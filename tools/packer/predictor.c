// predictor.c - see predictor.h. Integers only, so the packer on Linux and
// the stub on Windows compute the same probabilities bit for bit.
#include "tools/packer/predictor.h"

enum {
    COUNTER_LIMIT = 15,   // the slow half's rate stops falling at 1/16.5: code changes its habits fast
    FAST_SHIFT = 1,       // the fast half moves half the way: it tells the last bits seen
    WEIGHT_ONE = 1 << 16, // a mixer weight of 1
    LEARNING_SHIFT = 12,  // the mixers' step: error x input >> this
    WEIGHT_SETS = 8 + 256, // the first mixer's, one a bit position, then the second's, one a byte before
};

// The logistic function 4096 / (1 + e^-x) at x = -8, -7.5, ... 8.
static const int16_t LOGISTIC_SAMPLES[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                                             310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                                             3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};

// From the logistic domain (x 256) to a probability of 4096, interpolated.
static int Squash(int x) {
    if (x > 2047) return 4095;
    if (x < -2047) return 1;
    const int within = x & 127, sample = (x >> 7) + 16;
    return (LOGISTIC_SAMPLES[sample] * (128 - within) + LOGISTIC_SAMPLES[sample + 1] * within + 64) >> 7;
}

static uint32_t Scramble(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    return x ^ (x >> 16);
}

static size_t WeightsBytes(int models) { return (size_t)WEIGHT_SETS * (size_t)(2 * models + 1) * sizeof(int32_t); }

// The predictor, then the weights, then the tables on a 64-byte boundary,
// so that a nibble's 16 counters share one cache line.
static size_t TablesOffset(int models) {
    return (sizeof(Predictor) + WeightsBytes(models) + 63) & ~(size_t)63;
}

size_t PredictorBytes(int models, int tableBits) {
    return TablesOffset(models) + ((size_t)models << tableBits) * sizeof(uint32_t) + 64;
}

// A counter holds two probabilities of a 1, each stored as the difference
// from 1/2 so that zeroed memory reads as "no idea": in its top 16 bits one
// that moves by 1/(n + 1.5) after n updates, down to a floor, in the next 12
// one that always moves half the way; its low 4 bits count the updates.
static int CounterSlowP12(uint32_t counter) { return (int)(((counter >> 16) ^ 0x8000U) >> 4); }
static int CounterFastP12(uint32_t counter) { return (int)((counter >> 4 & 0xFFF) ^ 0x800U); }

static void CounterUpdate(uint32_t* counter, int bit, const int32_t* reciprocals) {
    const int count = (int)(*counter & 15);
    const int32_t slow = (int32_t)((*counter >> 16) ^ 0x8000U);
    const int32_t fast = (int32_t)((*counter >> 4 & 0xFFF) ^ 0x800U);
    const int32_t slowMoved = slow + (int32_t)(((int64_t)((bit ? 0xFFFF : 0) - slow) * reciprocals[count]) >> 16);
    const int32_t fastMoved = fast + (((bit ? 0xFFF : 0) - fast) >> FAST_SHIFT);
    *counter = ((uint32_t)slowMoved ^ 0x8000U) << 16 | ((uint32_t)fastMoved ^ 0x800U) << 4 |
               (uint32_t)(count < COUNTER_LIMIT ? count + 1 : count);
}

// Each model's 16 counters for the nibble that starts now, from its context
// and the bits of the byte so far. A group's first counter is never used for
// a bit: it holds a check of the context, so that a context meeting another's
// group starts afresh rather than from the other's habits. Of the two groups
// a context may use, one holding its check is taken, or else the one whose
// first bit has been seen fewer times, cleared.
static void SelectGroups(Predictor* predictor) {
    uint32_t* tables = predictor->tables;
    for (int m = 0; m < predictor->models; ++m) {
        const uint32_t hash = Scramble(predictor->contextHashes[m] + predictor->partialByte * 0x9E3779B1U);
        const uint32_t check = (hash & 0xFFFF) | 1;
        uint32_t group = ((uint32_t)m << predictor->tableBits) + ((hash >> (32 - predictor->tableBits)) & ~15U);
        if (tables[group] != check) {
            const uint32_t other = group ^ 16;
            if (tables[other] == check) {
                group = other;
            } else {
                if ((tables[other + 1] & 15) < (tables[group + 1] & 15)) group = other;
                for (int k = 1; k < 16; ++k) tables[group + k] = 0;
                tables[group] = check;
            }
        }
        predictor->groups[m] = group;
    }
}

static void StartByte(Predictor* predictor) {
    for (int m = 0; m < predictor->models; ++m) {
        uint32_t hash = (uint32_t)(m + 1) * 0x2545F491U;
        for (int k = 0; k < 8; ++k) {
            if (predictor->masks[m] >> k & 1) hash = Scramble(hash + (uint32_t)(predictor->history >> (8 * k) & 255) + 1);
        }
        predictor->contextHashes[m] = hash;
    }
    predictor->partialByte = 1;
    predictor->bitInNibble = 0;
    SelectGroups(predictor);
}

static void Predict(Predictor* predictor) {
    const int models = predictor->models;
    const uint32_t nibbleBits = predictor->partialByte & ((1U << predictor->bitInNibble) - 1);
    const uint32_t inGroup = (1U << predictor->bitInNibble) | nibbleBits;
    // The first mixer's weights by the bit's position: few enough sets that
    // each learns fast on a small program; the second's by the byte before.
    uint32_t position = 0;
    while ((predictor->partialByte >> position) > 1) ++position;
    const uint32_t setSize = (uint32_t)(2 * models + 1);
    predictor->weights[0] = predictor->weightSets + position * setSize;
    predictor->weights[1] = predictor->weightSets + (8 + (uint32_t)(predictor->history & 255)) * setSize;
    for (int m = 0; m < models; ++m) {
        predictor->counters[m] = predictor->tables + predictor->groups[m] + inGroup;
        predictor->inputs[2 * m] = predictor->stretchTable[CounterSlowP12(*predictor->counters[m])];
        predictor->inputs[2 * m + 1] = predictor->stretchTable[CounterFastP12(*predictor->counters[m])];
    }
    predictor->inputs[2 * models] = 256;
    // Each mixer learns from its own prediction; the two together, averaged
    // in the logistic domain, are the one the coder uses.
    int64_t dots = 0;
    for (int n = 0; n < 2; ++n) {
        int64_t dot = 0;
        for (int i = 0; i <= 2 * models; ++i) dot += (int64_t)predictor->inputs[i] * predictor->weights[n][i];
        predictor->mixerP[n] = Squash((int)(dot >> 16));
        dots += dot;
    }
    predictor->mixed = Squash((int)(dots >> 17));
}

void PredictorInit(Predictor* predictor, const uint8_t* masks, int models, int tableBits) {
    predictor->models = models;
    predictor->tableBits = tableBits;
    for (int m = 0; m < models; ++m) predictor->masks[m] = masks[m];
    // stretch = squash^-1, so that Squash(stretchTable[p]) is p within a step.
    int next = 0;
    for (int x = -2047; x <= 2047; ++x) {
        const int p = Squash(x);
        for (int i = next; i <= p; ++i) predictor->stretchTable[i] = (int16_t)x;
        next = p + 1;
    }
    for (int i = next; i < 4096; ++i) predictor->stretchTable[i] = 2047;
    for (int n = 0; n < 16; ++n) predictor->reciprocals[n] = (int32_t)(65536 * 2 / (2 * n + 3));
    uint8_t* memory = (uint8_t*)predictor;
    predictor->weightSets = (int32_t*)(memory + sizeof(Predictor));
    predictor->tables = (uint32_t*)(memory + TablesOffset(models));
    for (int set = 0; set < WEIGHT_SETS; ++set) {
        for (int i = 0; i < 2 * models; ++i) predictor->weightSets[set * (2 * models + 1) + i] = WEIGHT_ONE / 8;
    }
    predictor->history = 0;
    StartByte(predictor);
    Predict(predictor);
}

int PredictorP(const Predictor* predictor) { return predictor->mixed * 16 + 8; }

void PredictorUpdate(Predictor* predictor, int bit) {
    const int models = predictor->models;
    for (int m = 0; m < models; ++m) CounterUpdate(predictor->counters[m], bit, predictor->reciprocals);
    for (int n = 0; n < 2; ++n) {
        const int32_t error = ((int32_t)bit << 12) - predictor->mixerP[n];
        for (int i = 0; i <= 2 * models; ++i) predictor->weights[n][i] += (predictor->inputs[i] * error) >> LEARNING_SHIFT;
    }

    predictor->partialByte = predictor->partialByte << 1 | (uint32_t)bit;
    if (predictor->partialByte >= 256) {
        predictor->history = predictor->history << 8 | (predictor->partialByte & 255);
        StartByte(predictor);
    } else if (++predictor->bitInNibble == 4) {
        predictor->bitInNibble = 0;
        SelectGroups(predictor);
    }
    Predict(predictor);
}
