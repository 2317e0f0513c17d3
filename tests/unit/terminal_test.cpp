// The terminal layer: key decoding, CP437 glyphs, the renderer's update
// bytes and attributes, the scripted keyboard, the transcript rules.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "platform/exit.h"
#include "platform/terminal_hooks.h"
#include "platform/terminal_sys.h"
#include "tests/fakes/scripted_keyboard.h"
#include "tests/fakes/test_screen.h"

namespace {

std::string transcript;
void CollectTranscript(const char* text, int length) { transcript.append(text, static_cast<size_t>(length)); }

class Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ResetScreen();
        platform::UseScriptedKeyboard(false);
        transcript.clear();
    }
    void TearDown() override {
        platform::SetTranscriptSink(nullptr);
        platform::UseScriptedKeyboard(false);
        platform::ResetScreen();
    }
};

constexpr int Ext(int scan) { return 1000 + scan; }

struct KeyCase {
    const char* bytes;
    int code;
    int used;
};

TEST_F(Terminal, DecodeKey) {
    const KeyCase cases[] = {
        {"a", 'a', 1},
        {"ab", 'a', 1},
        {"\r", 13, 1},
        {"\x03", 3, 1},  // Ctrl-C is a key
        {"\x1a", 26, 1},
        {"\x7f", 8, 1},  // Backspace
        {"\x1bOP", Ext(0x3B), 3},
        {"\x1bOS", Ext(0x3E), 3},
        {"\x1b[11~", Ext(0x3B), 5},
        {"\x1b[[A", Ext(0x3B), 4},
        {"\x1b[[E", Ext(0x3F), 4},
        {"\x1b[15~", Ext(0x3F), 5},
        {"\x1b[17~", Ext(0x40), 5},
        {"\x1b[21~", Ext(0x44), 5},
        {"\x1b[23~", Ext(0x85), 5},
        {"\x1b[1;2P", Ext(0x54), 6},    // Shift-F1
        {"\x1b[21;5~", Ext(0x67), 7},   // Ctrl-F10
        {"\x1b[12;3~", Ext(0x69), 7},   // Alt-F2
        {"\x1bx", Ext(0x2D), 2},
        {"\x1bX", Ext(0x2D), 2},
        {"\x1b" "b", Ext(0x30), 2},
        {"\x1bh", Ext(0x23), 2},
        {"\x1bn", Ext(0x31), 2},
        {"\x1bq", Ext(0x10), 2},
        {"\x1bm", Ext(0x32), 2},
        {"\x1b" "1", Ext(0x78), 2},
        {"\x1b[H", Ext(0x47), 3},
        {"\x1b[1~", Ext(0x47), 4},
        {"\x1bOH", Ext(0x47), 3},
        {"\x1b[A", Ext(0x48), 3},
        {"\x1bOA", Ext(0x48), 3},
        {"\x1b[5~", Ext(0x49), 4},
        {"\x1b[D", Ext(0x4B), 3},
        {"\x1b[C", Ext(0x4D), 3},
        {"\x1b[F", Ext(0x4F), 3},
        {"\x1b[4~", Ext(0x4F), 4},
        {"\x1b[B", Ext(0x50), 3},
        {"\x1b[6~", Ext(0x51), 4},
        {"\x1b[2~", Ext(0x52), 4},
        {"\x1b[3~", Ext(0x53), 4},
        {"\x1b[1;5D", Ext(0x73), 6},
        {"\x1b[1;5C", Ext(0x74), 6},
        {"\x1bOd", Ext(0x73), 3},
        {"\x1b[1;5F", Ext(0x75), 6},
        {"\x1b[4;5~", Ext(0x75), 6},
        {"\x1b[1;2A", Ext(0x48), 6},  // Shift-Up: Up
        {"\x1b[Z", Ext(0x0F), 3},
        {"\x1b[99~", 0, 5},           // unknown: dropped whole
        {"\x1b[200~x", 0, 6},
        // Alt as a leading ESC before a key's sequence (rxvt, screen, tmux).
        {"\x1b\x1b[A", Ext(0x98), 4},
        {"\x1b\x1bOP", Ext(0x68), 4},         // Alt-F1
        {"\x1b\x1b[21~", Ext(0x71), 6},       // Alt-F10
        {"\x1b\x1b[3~", Ext(0xA3), 5},        // Alt-Del
        {"\x1b\x1bx", 27, 1},
        {"\x1b\x1b", 0, 0},
        {"\x1b\x1b[", 0, 0},
        // Alt and the cursor block as an xterm modifier.
        {"\x1b[1;3A", Ext(0x98), 6},
        {"\x1b[1;3H", Ext(0x97), 6},
        {"\x1b[6;3~", Ext(0xA1), 6},
        // Alt and letters as modifiers: xterm's modifyOtherKeys, CSI u.
        {"\x1b[27;3;104~", Ext(0x23), 11},    // Alt-H
        {"\x1b[27;3;110~", Ext(0x31), 11},    // Alt-N
        {"\x1b[27;5;97~", 1, 10},             // Ctrl-A
        {"\x1b[104;3u", Ext(0x23), 8},
        {"\x1b[120;3u", Ext(0x2D), 8},        // Alt-X
        {"\x1b[98;4u", Ext(0x30), 7},         // Alt-Shift-B
        {"\x1b[13u", 13, 5},
        {"\x1b[99;5u", 3, 7},
        // Application keypad mode: the keypad's characters.
        {"\x1bOp", '0', 3},
        {"\x1bOy", '9', 3},
        {"\x1bOk", '+', 3},
        {"\x1bOm", '-', 3},
        {"\x1bOj", '*', 3},
        {"\x1bOo", '/', 3},
        {"\x1bOn", '.', 3},
        {"\x1bOM", 13, 3},
        // Keypad 5 and the other cursor-mode forms.
        {"\x1b[E", Ext(0x4C), 3},
        {"\x1b[G", Ext(0x4C), 3},
        {"\x1bOE", Ext(0x4C), 3},
        {"\x1bOB", Ext(0x50), 3},
        {"\x1bOC", Ext(0x4D), 3},
        {"\x1bOD", Ext(0x4B), 3},
        {"\x1bOF", Ext(0x4F), 3},
        {"\x1bOa", Ext(0x8D), 3},             // rxvt Ctrl-Up
        {"\x1b[7~", Ext(0x47), 4},            // rxvt Home
        {"\x1b[8~", Ext(0x4F), 4},            // rxvt End
        // Modifier digits in the SS3 form (older xterm).
        {"\x1bO5P", Ext(0x5E), 4},            // Ctrl-F1
        {"\x1bO3S", Ext(0x6B), 4},            // Alt-F4
        {"\x1bO2Q", Ext(0x55), 4},            // Shift-F2
        {"\x1bO5", 0, 0},
        // F13..F20 of the Linux console and rxvt: Shift-F3 .. Shift-F10.
        {"\x1b[25~", Ext(0x56), 5},
        {"\x1b[29~", Ext(0x59), 5},
        {"\x1b[34~", Ext(0x5D), 5},
        // rxvt's modified function keys.
        {"\x1b[11^", Ext(0x5E), 5},           // Ctrl-F1
        {"\x1b[21^", Ext(0x67), 5},           // Ctrl-F10
        {"\x1b[13$", Ext(0x56), 5},           // Shift-F3
        {"\x1b[5^", Ext(0x84), 4},            // Ctrl-PgUp
        {"\x1b[2$", Ext(0x52), 4},
        {"\x1b\r", 27, 1},
        {"\x1b[1\x01", 27, 1},        // broken sequence: a lone ESC
        {"\xc3\xa9", 0x82, 2},        // e acute
        {"\xe2\x95\x94", 0xC9, 3},    // double line corner
        {"\xc2\xa0", 0xFF, 2},
        {"\xe2\x82\xac", 0, 3},       // euro sign: no CP437 character
        {"\xe2\x98\xba", 0, 3},       // the glyph of 01h is not Ctrl-A
        {"\xff", 0, 1},               // not UTF-8
        {"\xc3(", 0, 1},
        {"\x1b", 0, 0},               // incomplete
        {"\x1b[", 0, 0},
        {"\x1b[1;5", 0, 0},
        {"\x1bO", 0, 0},
        {"\x1b[[", 0, 0},
        {"\xe2\x95", 0, 0},
    };
    for (const KeyCase& c : cases) {
        int used = -1;
        int n = static_cast<int>(std::strlen(c.bytes));
        EXPECT_EQ(platform::DecodeKey(reinterpret_cast<const uint8_t*>(c.bytes), n, &used), c.code) << c.bytes + 1;
        EXPECT_EQ(used, c.used) << c.bytes + 1;
    }
    int used = -1;
    const uint8_t nul[1] = {0};
    EXPECT_EQ(platform::DecodeKey(nul, 1, &used), 0);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(platform::DecodeKey(nul, 0, &used), 0);
    EXPECT_EQ(used, 0);
}

// A sequence that has not ended within 32 bytes is no key: those 32 bytes
// are dropped, whatever follows and however many bytes have arrived, and
// the keys after them are kept.
TEST_F(Terminal, OverlongSequenceIsDroppedByItsFirst32Bytes) {
    const std::string overlong = "\x1b[" + std::string(30, '-');
    for (const std::string& tail : {std::string(""), std::string("\x86"), std::string("A"), std::string("--Ax")}) {
        const std::string bytes = overlong + tail;
        int used = -1;
        EXPECT_EQ(platform::DecodeKey(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), &used), 0)
            << tail;
        EXPECT_EQ(used, 32) << tail;
    }
    const std::string alt = "\x1b" + overlong + "x";
    int used = -1;
    EXPECT_EQ(platform::DecodeKey(reinterpret_cast<const uint8_t*>(alt.data()), static_cast<int>(alt.size()), &used), 0);
    EXPECT_EQ(used, 33);
}

TEST_F(Terminal, AllLettersHaveAltScanCodes) {
    const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const int firstScan[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; rows[r][i]; ++i) {
            uint8_t in[2] = {27, static_cast<uint8_t>(rows[r][i])};
            int used = 0;
            EXPECT_EQ(platform::DecodeKey(in, 2, &used), Ext(firstScan[r] + i)) << rows[r][i];
        }
    }
}

TEST_F(Terminal, Cp437GlyphsNeverRawControlBytes) {
    for (int ch = 0; ch < 256; ++ch) {
        const char* text = platform::Cp437ToUtf8(static_cast<uint8_t>(ch));
        ASSERT_NE(text, nullptr);
        ASSERT_NE(text[0], '\0') << ch;
        for (const char* p = text; *p; ++p) {
            uint8_t b = static_cast<uint8_t>(*p);
            EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "character " << ch;
        }
    }
    EXPECT_STREQ(platform::Cp437ToUtf8(0x00), " ");
    EXPECT_STREQ(platform::Cp437ToUtf8(0x01), "\u263a");
    EXPECT_STREQ(platform::Cp437ToUtf8(0x0C), "\u2640");
    EXPECT_STREQ(platform::Cp437ToUtf8(0x1B), "\u2190");
    EXPECT_STREQ(platform::Cp437ToUtf8('A'), "A");
    EXPECT_STREQ(platform::Cp437ToUtf8(0x7F), "\u2302");
    EXPECT_STREQ(platform::Cp437ToUtf8(0xB3), "\u2502");
    EXPECT_STREQ(platform::Cp437ToUtf8(0xC9), "\u2554");
    EXPECT_STREQ(platform::Cp437ToUtf8(0xDB), "\u2588");
    EXPECT_STREQ(platform::Cp437ToUtf8(0xE1), "\u00df");
    EXPECT_STREQ(platform::Cp437ToUtf8(0xFF), "\u00a0");
}

TEST_F(Terminal, UpperHalfRoundTripsThroughTheKeyboard) {
    for (int ch = 0x80; ch < 256; ++ch) {
        const char* text = platform::Cp437ToUtf8(static_cast<uint8_t>(ch));
        int used = 0;
        int n = static_cast<int>(std::strlen(text));
        EXPECT_EQ(platform::DecodeKey(reinterpret_cast<const uint8_t*>(text), n, &used), ch);
        EXPECT_EQ(used, n);
    }
}

TEST_F(Terminal, AttributeSgr) {
    EXPECT_EQ(platform::AttributeSgr(0x07, true), "\x1b[0;37;40m");
    EXPECT_EQ(platform::AttributeSgr(0x1E, true), "\x1b[0;93;44m");
    EXPECT_EQ(platform::AttributeSgr(0x8C, true), "\x1b[0;5;91;40m");
    EXPECT_EQ(platform::AttributeSgr(0x63, true), "\x1b[0;36;43m");
    EXPECT_EQ(platform::AttributeSgr(0x08, true), "\x1b[0;90;40m");
    EXPECT_EQ(platform::AttributeSgr(0x07, false), "\x1b[0m");
    EXPECT_EQ(platform::AttributeSgr(0x0F, false), "\x1b[0;1m");
    EXPECT_EQ(platform::AttributeSgr(0x70, false), "\x1b[0;7m");
    EXPECT_EQ(platform::AttributeSgr(0x01, false), "\x1b[0;4m");
    EXPECT_EQ(platform::AttributeSgr(0x9E, false), "\x1b[0;1;5;7m");
}

// Counts the cursor moves (ESC [ row ; col H) in renderer output.
int Moves(const std::string& out) {
    int count = 0;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == '\x1b' && out[i + 1] == '[') {
            size_t j = i + 2;
            while (j < out.size() && (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';')) ++j;
            if (j < out.size() && out[j] == 'H') ++count;
        }
    }
    return count;
}

TEST_F(Terminal, RendererSendsOnlyChangedCells) {
    std::vector<uint8_t> before(platform::kVideoBytes), after;
    for (int i = 0; i < platform::kScreenColumns * platform::kScreenRows; ++i) {
        before[i * 2] = static_cast<uint8_t>(i % 256);  // every glyph, control range included
        before[i * 2 + 1] = static_cast<uint8_t>(i % 7 == 0 ? 0x1E : 0x07);
    }
    std::string full;
    platform::BuildScreenUpdate(nullptr, before.data(), true, 25, 80, full);
    EXPECT_GT(full.size(), 4000u);
    EXPECT_EQ(Moves(full), 25);  // one move per row, the cells follow each other
    for (char c : full) {
        uint8_t b = static_cast<uint8_t>(c);
        EXPECT_TRUE(b >= 0x20 || b == 0x1B) << static_cast<int>(b);
    }

    std::string none;
    platform::BuildScreenUpdate(before.data(), before.data(), true, 25, 80, none);
    EXPECT_EQ(none, "");

    after = before;
    after[(5 * 80 + 10) * 2] = 0xC9;
    after[(5 * 80 + 10) * 2 + 1] = 0x4F;
    std::string one;
    platform::BuildScreenUpdate(before.data(), after.data(), true, 25, 80, one);
    EXPECT_EQ(one, "\x1b[6;11H\x1b[0;97;41m\u2554");
    EXPECT_LT(one.size() * 100, full.size());

    // Two neighbours need one move; an attribute is sent once for both.
    after = before;
    after[(24 * 80 + 78) * 2] = 'x';
    after[(24 * 80 + 79) * 2] = 'y';
    after[(24 * 80 + 78) * 2 + 1] = 0x07;
    after[(24 * 80 + 79) * 2 + 1] = 0x07;
    std::string two;
    platform::BuildScreenUpdate(before.data(), after.data(), true, 25, 80, two);
    EXPECT_EQ(two, "\x1b[25;79H\x1b[0;37;40mxy");

    // A gap in a row: a move to each changed cell.
    after = before;
    after[(2 * 80 + 3) * 2] = 'a';
    after[(2 * 80 + 6) * 2] = 'b';
    after[(2 * 80 + 3) * 2 + 1] = after[(2 * 80 + 6) * 2 + 1] = 0x07;
    std::string gap;
    platform::BuildScreenUpdate(before.data(), after.data(), true, 25, 80, gap);
    EXPECT_EQ(gap, "\x1b[3;4H\x1b[0;37;40ma\x1b[3;7Hb");

    // Only what fits a smaller terminal is drawn.
    std::string small;
    platform::BuildScreenUpdate(nullptr, before.data(), false, 10, 40, small);
    EXPECT_EQ(Moves(small), 10);
    EXPECT_EQ(small.find("\x1b[11;"), std::string::npos);
    EXPECT_EQ(small.find(";41H"), std::string::npos);
}

TEST_F(Terminal, MonochromeHidesBlackOnBlack) {
    std::vector<uint8_t> now(platform::kVideoBytes, 0);
    now[0] = 'S';
    now[1] = 0x00;
    now[2] = 'V';
    now[3] = 0x70;
    std::string out;
    platform::BuildScreenUpdate(nullptr, now.data(), false, 1, 2, out);
    EXPECT_EQ(out, "\x1b[1;1H\x1b[0m \x1b[0;7mV");
}

TEST_F(Terminal, ScriptedKeyboard) {
    platform::UseScriptedKeyboard(true);
    EXPECT_FALSE(platform::KeyWaiting());
    EXPECT_EQ(platform::ReadKey(), 0);
    platform::ScriptKey('y');
    platform::ScriptKey(Ext(0x44));
    EXPECT_TRUE(platform::KeyWaiting());
    EXPECT_TRUE(platform::KeysBuffered());
    EXPECT_EQ(platform::ReadKey(), 'y');
    EXPECT_EQ(platform::ReadKey(), Ext(0x44));
    EXPECT_FALSE(platform::KeyWaiting());
    platform::ScriptKey('n');
    platform::ClearScriptedKeys();
    EXPECT_EQ(platform::ReadKey(), 0);
    EXPECT_EQ(platform::KeyboardDescriptor(), -1);
}

TEST_F(Terminal, HardwareCursorStaysOnTheScreen) {
    platform::SetHardwareCursor(200, -3);
    int column = 0, row = 0;
    platform::GetHardwareCursor(&column, &row);
    EXPECT_EQ(column, 79);
    EXPECT_EQ(row, 0);
    platform::SetCursorKind(7);  // no such kind
    EXPECT_EQ(platform::CursorKind(), 1);
}

void PutRow(int row, const char* text) {
    for (int i = 0; text[i]; ++i) platform::VideoMemory[(row * 80 + i) * 2] = static_cast<uint8_t>(text[i]);
}

TEST_F(Terminal, TranscriptStreamsRowsAndHoldsBackBlankOnes) {
    platform::SetTranscriptSink(&CollectTranscript);
    std::vector<uint8_t> row(160, 0);
    platform::TranscriptRowLeaving(row.data());  // blank at the start: dropped
    std::memcpy(row.data(), "a\x07 \x07 \x07", 6);
    platform::TranscriptRowLeaving(row.data());
    EXPECT_EQ(transcript, "a\n");
    std::vector<uint8_t> blank(160, ' ');
    platform::TranscriptRowLeaving(blank.data());
    EXPECT_EQ(transcript, "a\n");  // held back until text follows
    platform::TranscriptWindowRows(4);
    PutRow(1, "b \xB0");
    PutRow(4, "status");
    platform::FinishScreen();
    EXPECT_EQ(transcript, "a\n\n\nb \u2591\n");
}

// Standard output through the terminal's call table: poll and write answer
// from a script, and what write took is kept.
struct OutputScript {
    std::vector<int> polls;   // 1 ready, 0 no room yet, -1 EBADF, -2 EINTR; then ready
    std::vector<int> writes;  // bytes taken (at most), 0, -1 EIO, -2 EAGAIN; then all
    bool stuck = false;       // poll never finds room
    size_t nextPoll = 0, nextWrite = 0;
    int pollCalls = 0;
    std::string written;
};
OutputScript output;

int ScriptedPoll(pollfd* fds, nfds_t count, int) {
    ++output.pollCalls;
    int answer = output.stuck ? 0 : output.nextPoll < output.polls.size() ? output.polls[output.nextPoll++] : 1;
    if (answer < 0) {
        errno = answer == -1 ? EBADF : EINTR;
        return -1;
    }
    for (nfds_t i = 0; i < count; ++i) fds[i].revents = answer > 0 ? fds[i].events : 0;
    return answer > 0 ? static_cast<int>(count) : 0;
}

ssize_t ScriptedWrite(int, const void* data, size_t length) {
    int answer = output.nextWrite < output.writes.size() ? output.writes[output.nextWrite++] : static_cast<int>(length);
    if (answer < 0) {
        errno = answer == -1 ? EIO : EAGAIN;
        return -1;
    }
    size_t taken = static_cast<size_t>(answer) < length ? static_cast<size_t>(answer) : length;
    output.written.append(static_cast<const char*>(data), taken);
    return static_cast<ssize_t>(taken);
}

class TerminalOutput : public Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        output = OutputScript{};
        // Standard output is no terminal: the transcript goes to it.
        platform::UseTestScreen(true);
        platform::InitScreen();
        platform::SetTerminalCalls({
            .isTerminal = [](int) { return 0; },
            .getModes = [](int, termios*) { return -1; },
            .setModes = [](int, const termios*) { return -1; },
            .getSize = [](int, winsize*) { return -1; },
            .poll = &ScriptedPoll,
            .write = &ScriptedWrite,
        });
        platform::SetTranscriptSink(nullptr);
    }
    void TearDown() override {
        platform::UseTestScreen(true);
        platform::ClearStopSignal();
        Terminal::TearDown();
    }
    static void Row(const char* text) {
        std::vector<uint8_t> cells(160, 0);
        for (int i = 0; text[i]; ++i) cells[static_cast<size_t>(i) * 2] = static_cast<uint8_t>(text[i]);
        platform::TranscriptRowLeaving(cells.data());
    }
};

TEST_F(TerminalOutput, WritesWaitForRoomAndFailuresEndTheOutput) {
    struct Case {
        const char* name;
        std::vector<int> polls, writes;
        bool stop;  // a stop request waits, and the output has no room
        const char* written;  // after two rows, "one" and "two"
        int pollCalls;
    };
    const Case cases[] = {
        {"room at once", {}, {}, false, "one\ntwo\n", 2},
        {"pieces", {}, {2, 1}, false, "one\ntwo\n", 4},
        {"no room for a while", {0, 0, 1}, {}, false, "one\ntwo\n", 4},
        {"interrupted and busy", {-2}, {-2}, false, "one\ntwo\n", 4},
        {"poll fails", {-1}, {}, false, "", 1},
        {"write fails", {}, {-1}, false, "", 1},
        {"write takes nothing", {}, {0}, false, "", 1},
        {"failed after a piece", {}, {2, -1}, false, "on", 2},
        // The stop is not held up by a reader that stopped reading: about a
        // second of waits in slices, then the output is given up.
        {"stuck while a stop waits", {}, {}, true, "", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ResetScreen();
        output = OutputScript{};
        output.polls = c.polls;
        output.writes = c.writes;
        output.stuck = c.stop;
        if (c.stop) platform::RequestInterruptStop();
        Row("one");
        Row("two");
        EXPECT_EQ(output.written, c.written);
        EXPECT_EQ(output.pollCalls, c.pollCalls);
        platform::ClearStopSignal();
    }
}

// The test screen leaves the terminal alone and drops standard output.
TEST_F(Terminal, TestScreenIsNoTerminalAndDropsTheTranscript) {
    platform::UseTestScreen(true);
    platform::InitScreen();
    EXPECT_FALSE(platform::ScreenIsTerminal());
    EXPECT_EQ(platform::KeyboardDescriptor(), -1);
    std::vector<uint8_t> row(160, 0);
    std::memcpy(row.data(), "a\x07", 2);
    platform::TranscriptRowLeaving(row.data());
    platform::SetTranscriptSink(&CollectTranscript);
    platform::TranscriptRowLeaving(row.data());
    EXPECT_EQ(transcript, "a\n");
}

}  // namespace
