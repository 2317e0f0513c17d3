// mkboard's VLDTEXT: the prompt records, a few of them with their texts.
#include <string>
#include <vector>

#include "tools/mkboard/mkboard.h"

namespace mkboard {

namespace {

// Writes VLDTEXT as promptRecords records of equal size, each a colour character followed by
// blank-padded text. WritePrompts first makes every record an empty one with colour '0', then puts
// the title in record 0 and the texts of the table over their own records, and writes the buffer
// in one go.
struct PromptText {
    int number;
    char colour;
    const char* text;
};
// The number is the record's index from 0, so the order of the entries does not affect the file;
// if two entries shared a number, the later text would stay.
const PromptText kPrompts[] = {
    {4, '1', "Sorry, your time limit for this call has run out.  Thank you for calling!"},
    {17, '3', "Local Download Path"},
    {19, '3', "Local Upload Path or Filename"},
    {55, '1', "No key pressed for too long: this call is being ended.  Goodbye!"},
    {59, '1', "The sysop has ended your call.  Please call again soon!"},
    {76, '3', "Warning: you have ( ) minutes left in this call."},
    {196, '3', "(H)elp, More [Y,n,ns]"},
    {326, '1', "File not found: @OPTEXT@"},
    {327, '2', "Welcome back from DOS,~"},
    {333, '5', "@OPTEXT@ has started a chat with you.  Press ESC when done."},
    {340, '6', "Y  = Yes, show more"},
    {341, '6', "N  = No, stop the listing here"},
    {342, '6', "NS = Non-stop, show the rest without pausing"},
    {343, '6', "G  = Go on (same as Yes)"},
    {352, '1', "The disk may be full!  Please tell the sysop."},
    {354, '7', "@BOARDNAME@ - sysop status line, mode 2"},
    {355, '7', "ALT-H help   F1..F10 sysop keys"},
    {356, '3', "A file is busy.  Please wait while it is tried again..."},
    {418, '2', "Press (Enter) to continue"},
    {436, '3', "The sysop is going to DOS for a moment.  Please wait..."},
};

}  // namespace

bool WritePrompts(const Options& o, const std::filesystem::path& dir) {
    std::vector<uint8_t> file(static_cast<size_t>(o.promptRecords) * board::kPromptRecordSize);
    for (int n = 0; n < o.promptRecords; ++n) {
        uint8_t* rec = &file[static_cast<size_t>(n) * board::kPromptRecordSize];
        rec[0] = '0';
        PutText(rec + 1, board::kPromptRecordSize - 1, "");
    }
    auto put = [&](int n, char colour, const std::string& text) {
        // Drops texts past the end when --prompt-records is small, as the write would leave the
        // buffer: with 100 records, numbers 4 to 76 are kept and 196 upward are left out.
        if (n >= o.promptRecords) return;
        uint8_t* rec = &file[static_cast<size_t>(n) * board::kPromptRecordSize];
        rec[0] = static_cast<uint8_t>(colour);
        PutText(rec + 1, board::kPromptRecordSize - 1, text);
    };
    put(0, '0', "VELDARA Prompt Text Version 14.5");
    for (const PromptText& t : kPrompts) put(t.number, t.colour, t.text);
    Output f(dir / "VLDTEXT");
    f.Write(file);
    return f.Close();
}

}  // namespace mkboard
