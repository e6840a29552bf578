// failure.h - how the tools' functions that report failure as false give the
// reason, in one line:
//
//     if (width > PICTURE_MAX_SIDE) return Refuse(error, "--size 9000x16: ...");
#pragma once

#include <string>
#include <utility>

// Sets `error` to `reason` and returns false. The reason is built before
// `error` changes, so it may quote the error it replaces.
inline bool Refuse(std::string& error, std::string reason) {
    error = std::move(reason);
    return false;
}
