// part_join.h - checked lossless parts made into one film.
//
//     JoinLosslessParts(parts, 30, "demo.mkv", error);             // packets copied
//     EncodePartsAsMp4(parts, {"demo.mp4", VideoKind::H264Aac, 640, 360, 30}, error);
//
// The .mkv is the parts' own FFV1 and FLAC packets one after another, with
// timestamps counted afresh from the first frame and the first sample, so the
// joined film decodes to exactly the pictures and sound of one capture of the
// whole range. An .mp4 is encoded once, by capture's own writer, from that same
// lossless stream: no join lies inside a lossy stream, so nothing drifts.
//
// Both write straight to `path`; the caller picks a temporary name. The parts
// must have passed CheckPart and agree by CompareParts.
#pragma once

#include <string>
#include <vector>

#include "tools/capture/media_writer.h"

bool JoinLosslessParts(const std::vector<std::string>& parts, int fps, const std::string& path,
                       std::string& error);

bool EncodePartsAsMp4(const std::vector<std::string>& parts, const MediaWriterDesc& film,
                      std::string& error);

// FLAC's STREAMINFO of the first part, made true of the joined stream: its
// total sample count, and "unknown" for the frame sizes and the MD5 signature,
// which no part's header knows for the whole.
std::vector<uint8_t> JoinedStreamInfo(const std::vector<uint8_t>& firstPartInfo,
                                      int64_t totalSamples);
