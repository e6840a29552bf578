// song_fault_text.cpp - ValidateSong and UseSong with the fault as a string,
// for the tools and tests; they call the fixed-buffer forms.
#include "synth/synth.h"

namespace {

bool Report(bool wellFormed, const SongFault& fault, std::string* error) {
    if (!wellFormed && error != nullptr) *error = fault.text;
    return wellFormed;
}

}  // namespace

bool ValidateSong(const SongData& song, std::string* error) {
    SongFault fault;
    return Report(ValidateSong(song, fault), fault, error);
}

bool UseSong(const SongData& song, std::string* error) {
    SongFault fault;
    return Report(UseSong(song, fault), fault, error);
}
