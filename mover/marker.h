#pragma once
// The copy marker: a small file next to USERS that says a copy is under way.
// It is put on the disk before the copy changes the first record and removed
// only once the copy is done and its writes are on the disk, so a run that
// was killed, or a machine that lost its power, leaves it behind. A run that
// holds the board and finds it knows that the last copy did not finish: it
// says so, and finishes it when it is the same copy (the copy can be
// repeated: it puts right every record that is not yet right), or refuses.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mover/marker_path.h"
#include "platform/exit_status.h"

#include "platform/clock.h"

class ConferenceMover;
class UserDatabase;


// The run a marker stands for: the copy of transfix, or a renumbering of
// transfix-conferences, which cannot be finished by running it again.
enum class MarkerOperation : uint8_t { Copy, Move, Swap, Clear };

// "copy", "move", "swap", "clear".
const char* OperationWord(MarkerOperation operation);

struct CopyMarker {
    MarkerOperation operation = MarkerOperation::Copy;
    // The operation's two numbers: the copy's source and destination; a
    // move's FROM and TO, a swap's A and B, a clear's N twice. A move, swap
    // or clear is undone by putting back conferences min..max of the two
    // from `backupSet` with --tpa (a move and a swap with --names too).
    uint16_t source = 0;
    uint16_t destination = 0;
    bool tpa = false;       // "/TPA"
    bool backups = true;    // no "/O"
    int backupSet = -1;     // the backup set the copy made, 0 to 9; -1 none
    platform::DosDateTime started = {};
};

// The same copy: a copy both, the same two conferences, and /TPA on both or
// on neither.
// "/O" is not part of it: a copy that is finished makes no backups.
bool SameCopy(const CopyMarker& a, const CopyMarker& b);

// "TRANSFIX 3 7 /O /TPA", the copy as it was given, into text of `size` bytes.
void CopyCommand(const CopyMarker& m, char* text, std::size_t size);

// The marker as text (CR LF lines), at most size - 1 bytes and a NUL; the
// length.
std::size_t EncodeCopyMarker(const CopyMarker& marker, char* text, std::size_t size);
// The marker that `length` bytes of text hold; false when they hold none.
bool DecodeCopyMarker(const char* text, std::size_t length, CopyMarker* marker);

// Whether anything is under the marker's name.
bool CopyMarkerThere();
// With the board held: a marker there was left by a copy that did not
// finish. True with *marker, once that is told on the screen and in the
// caller log. A file under the name that holds no marker was left by a run
// stopped before its copy began (the marker is on the disk before the first
// record changes): that is told and it is removed, and the result is false.
// One that cannot be read ends the run with kExitUnfinishedCopy.
bool FindUnfinishedCopy(CopyMarker* marker);
// Writes the marker under its name, which must be free, and puts both on
// the disk: 0, or -1 with nothing left under the name.
int PutCopyMarker(const CopyMarker& marker);
// Puts the writes to `files` on the disk, then removes the marker and puts
// that on the disk too: 0, or -1 when either failed.
int RemoveCopyMarker(UserDatabase& files);

// The program's copy, with the board held: an unfinished copy is told of
// and finished when this is the same copy, any other copy is refused with
// kExitUnfinishedCopy before anything changes. Otherwise the backups (when
// `backups` is 1) and the marker. Then the copy, and the marker is removed
// once the copy's writes are on the disk.
void CopyWithMarker(ConferenceMover& userFiles, uint16_t source, uint16_t destination, int backups);
// Ends a run that found `left` (told of by FindUnfinishedCopy) with
// kExitUnfinishedCopy: no other run may begin until that one is finished or
// undone.
[[noreturn]] void RefuseAnotherRun(const CopyMarker& left);
// The undo of a move, swap or clear, as a command to paste (the board's
// folder quoted for the shell): "transfix-restoreflags DIR --backup N
// --conf LO-HI --tpa --names". Empty when the run made no backups.
std::string UndoCommand(const CopyMarker& marker);

// What a restore puts back from backup set `set`: conferences low to high,
// each with every item (flags A to E and the message pointer) when
// `allItems`, else flags C, D and E; the applications' slices of them when
// `tpa`; CNAMES.@@@ and CNAMES whole when `names`.
struct RestoreScope {
    uint16_t low = 0;
    uint16_t high = 0;
    bool allItems = false;
    bool tpa = false;
    bool names = false;
    int set = -1;
};
// Whether that restore undoes the marker's run. A copy: it puts back the
// copy's destination (with the slices when the copy had /TPA) from the set
// the copy made, or from any set when it made none. A move, swap or clear:
// it puts back every item and slice of each conference between the two
// numbers (a move and a swap: and the name files) from the set the run made.
bool RestoreUndoes(const CopyMarker& marker, const RestoreScope& restore);
