#pragma once
// Renumbering the board's conferences (transfix-conferences --move, --swap,
// --clear): the same permutation of a range of conferences in CNAMES.@@@,
// in CNAMES written afresh from it, in every user's six items and in every
// application's slices; or one conference's items and slices cleared.
#include <cstdint>

#include "mover/marker.h"

class ConferenceMover;

// The conferences `operation` changes: a move from a to b, a swap of a and
// b, a clear of a (b equal to it).
struct Renumbering {
    MarkerOperation operation = MarkerOperation::Move;
    uint16_t a = 0;
    uint16_t b = 0;
};

// With the board held and the conferences checked: a run left unfinished is
// told of and this one refused (kExitUnfinishedCopy); the backups unless
// `backups` is false, all four under the first number free for all of them,
// the set an undo names (refused before the first when there is none); the
// marker; CNAMES.@@@ and CNAMES
// (not for a clear); every user's records; the marker removed once all of
// it is on the disk.
void RenumberWithMarker(ConferenceMover& userFiles, const Renumbering& job, bool backups);
