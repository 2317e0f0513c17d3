#pragma once
// The run's own line in the caller log, and the note of a call whose
// carrier went while the copy was under way.

// The run ends with `status`: on a call whose carrier is gone before the
// copy was done, the sysop's screen and the caller log say how far it got
// and that it is not finished; then one line in the caller log tells the
// run: the copy as given, its users, the backup set and the status.
void NoteRunEnd(int status);
