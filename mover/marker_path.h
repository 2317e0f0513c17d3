#pragma once
// Where the copy marker (mover/marker) goes, at the bottom of mover/: the
// notes to the sysop name its folder too.

// The marker's name, in the folder of USERS. No board program uses it.
constexpr const char kCopyMarkerName[] = "TRANSFIX.CPY";

// The marker's path: the folder of UsersPath and kCopyMarkerName.
void CopyMarkerPath(char* work80);
