// song_reload.h - a song file rendered again, in the background, each time it
// is saved, and swapped in at the same position.
//
// A saved file is checked as every song file is (LoadSongFile); a bad one gets
// the checker's one line on stderr and the song in use plays on. A good one:
// the song in use is copied aside and played from the copy at the same
// position, the synthesizer renders the new one into SoundBuffer, and once it
// is whole the frame loop plays it from the position it has reached.
//
//     SongWatch watch;  watch.path = "tune.song";
//     StartSongWatch(watch);
//     ...each frame: SongSwitch s; if (TakeSongSwitch(watch, s)) { SwitchSong(...); AckSongSwitch(watch); }
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/music_values.h"
#include "song/song_file.h"
#include "tools/studio/studio_playback.h"

// What the frame loop plays: frames and the envelope levels that go with them.
struct PlayingSong {
    SongFrames frames;
    const float* envelope;
    int generation;  // changes with every new song, so the music values are integrated again
};

// The song being rendered by the synthesizer now (SoundBuffer, EnvelopeRecord).
PlayingSong RenderedSong(int generation);

struct SongWatch {
    std::string path;
    std::mutex lock;
    std::condition_variable switched;
    bool switchWanted = false;  // `to` waits for the frame loop
    PlayingSong to{};
    std::string problem;        // the last bad save's line; "" once a save is taken

    // The song in use, copied aside while the next one renders.
    std::vector<float> heldFrames;
    std::vector<float> heldEnvelope;
    std::atomic<uint32_t> heldReady{0};
    SongFile rendering;  // the tables RenderSong reads
    std::thread thread;
};

void StartSongWatch(SongWatch& watch);

// A song the frame loop is asked to play from now on; it then calls AckSongSwitch.
bool TakeSongSwitch(SongWatch& watch, PlayingSong& to);
void AckSongSwitch(SongWatch& watch);
