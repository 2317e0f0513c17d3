/*
 * Cuts UsersPath just after its last separator and appends the marker's name, so C:\BBS\USERS
 * gives C:\BBS\TRANSFIX.CPY.
 */
#include "mover/marker_path.h"

#include <cstddef>
#include <cstdio>

#include "console/session.h"

void CopyMarkerPath(char* work) {
    std::size_t length = 0;
    while (length < sizeof SystemConfig.UsersPath && SystemConfig.UsersPath[length] != '\0') ++length;
    // The folder part of USERS's path: up to its last separator.
    std::size_t folder = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (SystemConfig.UsersPath[i] == '\\' || SystemConfig.UsersPath[i] == '/' ||
            SystemConfig.UsersPath[i] == ':')
            folder = i + 1;
    // With no separator `folder` is 0 and the bare name remains; `work` must hold 80 bytes.
    std::snprintf(work, 80, "%.*s%s", static_cast<int>(folder), SystemConfig.UsersPath, kCopyMarkerName);
}
