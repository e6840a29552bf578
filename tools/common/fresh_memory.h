// fresh_memory.h - memory that a thread is about to fill for the first time.
//
// The first write to each 4 KB page of fresh memory stops the writing thread
// for a page fault, and in a virtual machine a page fault is slow: filling the
// 63 MB sound buffer paid about 0.3 s of faults on the rendering thread. On
// Linux these calls ask for 2 MB pages and let another thread take the faults
// ahead of the writer; elsewhere they do nothing.
//
//     AdviseHugePages(SoundBuffer, sizeof SoundBuffer);     // before the writer starts
//     std::thread writer(...);
//     FaultInForWriting(SoundBuffer, sizeof SoundBuffer);   // on this thread, meanwhile
#pragma once

#include <cstddef>

// Asks for huge pages for the whole pages inside [data, data + bytes).
void AdviseHugePages(void* data, size_t bytes);

// Maps every whole page inside [data, data + bytes) for writing without
// changing what it holds, so a thread writing there concurrently is unaffected.
void FaultInForWriting(void* data, size_t bytes);
