// part_join.h - checked lossless parts made into one film.
//
//     JoinLosslessParts(parts, 30, samples, "demo.mkv", error);    // packets copied
//     EncodePartsOnce(parts, {"demo.mp4", VideoKind::H264Aac, 640, 360, 30}, error);
//
// Both read the parts as one stream through libavformat's concat demuxer,
// which offsets each part's timestamps by the parts before it. The .mkv is
// the parts' own FFV1 and FLAC packets copied one after another, so it decodes
// to exactly the pictures and sound of one capture of the whole range (its
// timestamps agree to Matroska's millisecond). A film in any other format is
// encoded once, by capture's own writer, from that same lossless stream: no
// join lies inside a lossy stream, so nothing drifts.
//
// Both write straight to `path`; the caller picks a temporary name. The parts
// must have passed CheckPart and agree by CompareParts.
#pragma once

#include <string>
#include <vector>

#include "tools/capture/media_writer.h"

// `totalSamples`, the stereo sample frames of all parts together, goes into the
// joined FLAC header, whose frame sizes and MD5 signature become "unknown".
bool JoinLosslessParts(const std::vector<std::string>& parts, int fps, int64_t totalSamples,
                       const std::string& path, std::string& error);

bool EncodePartsOnce(const std::vector<std::string>& parts, const MediaWriterDesc& film,
                     std::string& error);
