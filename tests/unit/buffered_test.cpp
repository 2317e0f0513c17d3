// Buffered files: text lines, block reads at the end of a file, seeks
// inside and outside the buffer, writes, opens with create and probe.
#include <unistd.h>

#include <cerrno>

#include "tests/unit/checked_fixture.h"

namespace {

// Counts the lseek calls since the last reset. SetUp clears it for each test, and the seek test
// clears it again before each step.
int seekCalls = 0;
// Put in place of platform::Sys.lseek, it counts the call and passes it on unchanged, so the
// descriptor still moves and later reads give real data.
off_t CountSeek(int fd, off_t offset, int whence) {
    ++seekCalls;
    return lseek(fd, offset, whence);
}

// A full disk under one descriptor once 6 more bytes are written.
int fullDescriptor = -1;
// Bytes that fullDescriptor still takes. ShortWrite lowers it with each write there, and at 0
// further writes fail.
size_t diskRoom = 0;
// Behaves like write() on a disk that fills up: a request larger than the room is cut short and
// returns the smaller count, and only the next call fails with ENOSPC. With room for 6, a write of
// 10 returns 6, and a retry with the other 4 returns -1. Other descriptors are written to as
// usual.
ssize_t ShortWrite(int fd, const void* buffer, size_t count) {
    if (fd != fullDescriptor) return write(fd, buffer, count);
    if (diskRoom == 0) {
        errno = ENOSPC;
        return -1;
    }
    size_t n = count < diskRoom ? count : diskRoom;
    diskRoom -= n;
    return write(fd, buffer, n);
}

// One call of BufferedReadLine. The result is -1 when nothing is left and 1 for text that stops at
// the end of the file or at Ctrl-Z. A 0 does not prove that a line end was reached: "ABCD" read
// with size 4 gives "ABC" with 0, then "D" with 0.
struct Line {
    int result;
    std::string text;
};

}  // namespace

class Buffered : public CheckedFixture {
protected:
    BufferedFile file = {};

    void SetUp() override {
        CheckedFixture::SetUp();
        file = {};
        seekCalls = 0;
    }

    // Every line that BufferedReadLine gives for the file, up to and with
    // the first -1.
    std::vector<Line> ReadLines(const std::string& bytes, int size) {
        WriteFile("TEXT", bytes);
        BufferedFile in = {};
        EXPECT_EQ(BufferedOpen("T:\\TEXT", 0x40, &in), 0);
        std::vector<Line> lines;
        std::vector<char> destination(static_cast<std::size_t>(size));
        // The limit stops a reader that never returns -1 from looping for ever. The longest case
        // needs 7 calls, so a runaway shows up as a wrong number of lines.
        for (int i = 0; i < 20; ++i) {
            int result = BufferedReadLine(destination.data(), size, &in);
            // After -1 the destination is not looked at, so the closing entry has empty text
            // whatever the call left there.
            lines.push_back({result, result == -1 ? "" : std::string(destination.data())});
            if (result == -1) break;
        }
        BufferedClose(&in);
        return lines;
    }

    // The period of 251 does not divide the buffer sizes, so data taken from the wrong block
    // shows: byte 2048 is 40, while byte 0 is 0. The values also include CR, LF and Ctrl-Z, which
    // block reads must pass through untouched.
    static std::string Pattern(std::size_t n) {
        std::string bytes(n, '\0');
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
        return bytes;
    }
};

TEST_F(Buffered, ReadLineCases) {
    // These lengths are chosen around the 2048-byte buffer. After 2047 characters a CR is the last
    // byte of the first block and its LF the first byte of the second, so the reader must look
    // into the next block before it knows whether an LF belongs to the CR. After 2046 characters
    // CR LF fills the block exactly, and the next byte opens a new one.
    const std::string x2047(2047, 'x');
    const std::string x2046(2046, 'x');
    // The size counts the closing NUL, so 4 leaves room for 3 characters.
    struct Case {
        const char* name;
        std::string bytes;
        int size;
        std::vector<Line> lines;
    } cases[] = {
        {"two lines", "A\r\nB\r\n", 80, {{0, "A"}, {0, "B"}, {-1, ""}}},
        {"last line without CR LF", "A\r\nB", 80, {{0, "A"}, {1, "B"}, {-1, ""}}},
        {"Ctrl-Z ends the text", std::string("A\r\n\x1A") + "more\r\n", 80, {{0, "A"}, {-1, ""}}},
        {"Ctrl-Z inside a line", std::string("AB\x1A") + "CD\r\n", 80, {{1, "AB"}, {-1, ""}}},
        {"CR LF split by the block end", x2047 + "\r\nC\r\n", 4096, {{0, x2047}, {0, "C"}, {-1, ""}}},
        {"split CR LF at the end of the file", x2047 + "\r\n", 4096, {{0, x2047}, {-1, ""}}},
        {"Ctrl-Z opens the second block", x2046 + "\r\n\x1A" + "junk", 4096, {{0, x2046}, {-1, ""}}},
        {"long line in pieces", std::string(3000, 'L') + "\r\nE\r\n", 2048,
         {{1, std::string(2047, 'L')}, {0, std::string(953, 'L')}, {0, "E"}, {-1, ""}}},
        {"line as long as the room", "ABCD\r\nE\r\n", 4, {{0, "ABC"}, {0, "D"}, {0, "E"}, {-1, ""}}},
        {"empty lines", "\r\n\r\nZ\r\n", 80, {{0, ""}, {0, ""}, {0, "Z"}, {-1, ""}}},
        {"empty file", "", 80, {{-1, ""}}},
        // Line ends written on other systems: LF alone, CR alone, and mixed.
        {"LF line ends", "A\nB\n", 80, {{0, "A"}, {0, "B"}, {-1, ""}}},
        {"CR line ends", "AB\rCD\r", 80, {{0, "AB"}, {0, "CD"}, {-1, ""}}},
        {"mixed line ends", "A\r\nB\nC\rD", 80, {{0, "A"}, {0, "B"}, {0, "C"}, {1, "D"}, {-1, ""}}},
        {"empty LF and CR lines", "\n\nZ\r\r\n\rY\n", 80,
         {{0, ""}, {0, ""}, {0, "Z"}, {0, ""}, {0, ""}, {0, "Y"}, {-1, ""}}},
        {"LF CR is two line ends", "A\n\rB\n", 80, {{0, "A"}, {0, ""}, {0, "B"}, {-1, ""}}},
        {"LF ends the block", x2047 + "\n\nC\n", 4096, {{0, x2047}, {0, ""}, {0, "C"}, {-1, ""}}},
        {"CR ends the block", x2047 + "\rC\r", 4096, {{0, x2047}, {0, "C"}, {-1, ""}}},
        {"CR ends the block and the file", x2047 + "\r", 4096, {{0, x2047}, {-1, ""}}},
        {"LF line as long as the room", "ABCD\nE\n", 4, {{0, "ABC"}, {0, "D"}, {0, "E"}, {-1, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Line> got = ReadLines(c.bytes, c.size);
        // This has to stop the test on a mismatch, since the loop below indexes both lists by the
        // same i.
        ASSERT_EQ(got.size(), c.lines.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].result, c.lines[i].result) << i;
            EXPECT_EQ(got[i].text, c.lines[i].text) << i;
        }
    }
}

TEST_F(Buffered, ReadAtTheEndOfTheFile) {
    WriteFile("SIXTY", Pattern(60));
    ASSERT_EQ(BufferedOpen("T:\\SIXTY", 0x40, &file), 0);
    char buffer[3000];
    // A request that runs past the end gives the count that was there, 60 of 100, and the next one
    // gives 0.
    EXPECT_EQ(BufferedRead(buffer, 100, &file), 60);
    EXPECT_EQ(std::string(buffer, 60), Pattern(60));
    EXPECT_EQ(BufferedRead(buffer, 100, &file), 0);
    BufferedClose(&file);

    // Exactly one buffer-full: the end is met by an empty read.
    WriteFile("EXACT", Pattern(2048));
    ASSERT_EQ(BufferedOpen("T:\\EXACT", 0x40, &file), 0);
    std::memset(buffer, 0x55, sizeof buffer);
    // The first 2048 bytes empty the buffer and the refill finds nothing, which makes the result
    // -1 although those bytes were delivered. A caller can't take -1 to mean that its memory is
    // unchanged.
    EXPECT_EQ(BufferedRead(buffer, 3000, &file), -1);
    EXPECT_EQ(std::string(buffer, 2048), Pattern(2048));
    EXPECT_EQ(static_cast<uint8_t>(buffer[2048]), 0x55);
}

TEST_F(Buffered, ReadTakesCtrlZAsData) {
    // The literal is split after \x1A because a hex escape takes in every hex digit that follows,
    // and c and d are hex digits.
    std::string bytes = std::string("ab\x1A" "cd", 5);
    WriteFile("DATA", bytes);
    ASSERT_EQ(BufferedOpen("T:\\DATA", 0x40, &file), 0);
    char buffer[8];
    EXPECT_EQ(BufferedRead(buffer, 5, &file), 5);
    EXPECT_EQ(std::string(buffer, 5), bytes);
}

TEST_F(Buffered, SeekInsideTheBufferMovesOnlyTheIndex) {
    const std::string bytes = Pattern(5000);
    WriteFile("DATA", bytes);
    ASSERT_EQ(BufferedOpen("T:\\DATA", 0x40, &file), 0);
    char c;
    // The buffer has to be filled before the counter is hooked in. The logical position is now 1,
    // while the descriptor already stands at 2048.
    ASSERT_EQ(BufferedRead(&c, 1, &file), 1);  // fills 2048 bytes
    platform::Sys.lseek = &CountSeek;

    // The steps depend on each other: the one-byte read after each seek moves the position on by
    // one and may refill the buffer. After the seek to 0 the position is 1, so 10 from there is
    // 11. 2048 is one past the first block; its read loads 2048 to 4095, which makes 3000 an
    // inside seek. After 4990 the position is 4991, and 4000 more gives 8991.
    struct Step {
        int32_t offset;
        int origin;
        int32_t position;  // the logical position after the seek
        bool inside;
    } steps[] = {
        {100, 0, 100, true},    {2047, 0, 2047, true}, {0, 0, 0, true},
        {10, 1, 11, true},      {2048, 0, 2048, false}, {3000, 0, 3000, true},
        {5, 1, 3006, true},     {4500, 0, 4500, false}, {-10, 2, 4990, false},
        {4000, 1, 8991, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.offset);
        seekCalls = 0;
        EXPECT_EQ(BufferedSeek(&file, s.offset, s.origin), s.position);
        // An inside seek costs one lseek call and an outside one two, except that a seek from the
        // end of the file takes one.
        EXPECT_EQ(seekCalls, s.inside ? 1 : (s.origin == 2 ? 1 : 2));
        if (s.position < 5000) {
            ASSERT_EQ(BufferedRead(&c, 1, &file), 1);
            EXPECT_EQ(c, bytes[static_cast<std::size_t>(s.position)]);
        } else {
            // A seek past the end succeeds and reports its position; only the read after it fails.
            EXPECT_EQ(BufferedRead(&c, 1, &file), -1);
        }
    }
}

TEST_F(Buffered, OpenCreatesOnlyForWriting) {
    Call.SessionKind = 1;
    Call.UserRecordNumber = 5;
    OpenLog();
    // The failed open below logs this prompt with @OPTEXT@ replaced by the path. The leading 0
    // does not appear in the log line.
    OpenPrompts({{326, "0@OPTEXT@ not found"}});

    EXPECT_EQ(BufferedOpen("T:\\NEWFILE", 0x40, &file), -1);
    EXPECT_EQ(file.handle, -1);
    std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], Indented("T:\\NEWFILE not found"));

    file = {};
    ASSERT_EQ(BufferedOpen("T:\\NEWFILE", 0x41, &file), 0);
    EXPECT_NE(ProbeFile("T:\\NEWFILE"), 0xFF);
    EXPECT_EQ(BufferedWriteText(&file, "hello"), 0);
    EXPECT_EQ(BufferedClose(&file), 0);
    EXPECT_EQ(ReadFile("NEWFILE"), "hello");

    // Write access to an existing file opens it as it is; the create bit
    // truncates it.
    ASSERT_EQ(BufferedOpen("T:\\NEWFILE", 0x42, &file), 0);
    // The position 5 is the length of "hello", which shows that the open kept the content, and it
    // puts the next write at the end.
    EXPECT_EQ(BufferedSeek(&file, 0, 2), 5);
    EXPECT_EQ(BufferedWriteText(&file, "!"), 0);
    EXPECT_EQ(BufferedClose(&file), 0);
    EXPECT_EQ(ReadFile("NEWFILE"), "hello!");
    ASSERT_EQ(BufferedOpen("T:\\NEWFILE", 9, &file), 0);
    EXPECT_EQ(BufferedClose(&file), 0);
    EXPECT_EQ(ReadFile("NEWFILE"), "");
    EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(Buffered, WritesGoOutABufferAtATime) {
    ASSERT_EQ(BufferedOpen("T:\\OUT", 9, &file), 0);
    std::string expected;
    // The pieces add up to 80 + 810 + 2000 = 2890 bytes, so one block of 2048 goes out and 842
    // bytes wait for the flush.
    for (int i = 0; i < 300; ++i) {
        std::string piece = "line " + std::to_string(i) + "\r\n";
        expected += piece;
        ASSERT_EQ(BufferedWrite(piece.data(), static_cast<uint16_t>(piece.size()), &file), 0);
    }
    EXPECT_EQ(ReadFile("OUT"), expected.substr(0, ReadFile("OUT").size()));
    EXPECT_EQ(ReadFile("OUT").size() % 2048, 0u);
    EXPECT_EQ(BufferedFlush(&file), 0);
    EXPECT_EQ(ReadFile("OUT"), expected);
    EXPECT_EQ(BufferedWriteText(&file, ""), 0);
    EXPECT_EQ(BufferedClose(&file), 0);
    // A close leaves handle 0 and no buffer, whereas a failed open leaves handle -1.
    EXPECT_EQ(file.handle, 0);
    EXPECT_EQ(file.buffer, nullptr);
}

TEST_F(Buffered, CloseWithPendingBytesGivesTheWriteResult) {
    ASSERT_EQ(BufferedOpen("T:\\OUT", 9, &file), 0);
    // Kept because the close resets file.handle, and the tables are checked by handle afterwards.
    int handle = file.handle;
    ASSERT_EQ(BufferedWrite("0123456789", 10, &file), 0);
    EXPECT_EQ(ReadFile("OUT"), "");
    fullDescriptor = platform::HandleDescriptor(handle);
    // Of the 10 pending bytes 6 fit, so the close can't write them all and returns -1, with
    // "012345" on disk.
    diskRoom = 6;
    platform::Sys.write = &ShortWrite;
    EXPECT_EQ(BufferedClose(&file), -1);
    platform::ResetSysCalls();
    EXPECT_EQ(ReadFile("OUT"), "012345");
    EXPECT_STREQ(Files.HandleNames[handle], "");  // closed all the same
    EXPECT_EQ(Files.BufferTable[handle], nullptr);
}

TEST_F(Buffered, RewindAndFlushForgetTheReadAhead) {
    WriteFile("DATA", "A\r\nB\r\n");
    ASSERT_EQ(BufferedOpen("T:\\DATA", 0x40, &file), 0);
    char line[16];
    ASSERT_EQ(BufferedReadLine(line, 16, &file), 0);
    ASSERT_EQ(BufferedReadLine(line, 16, &file), 0);
    ASSERT_EQ(BufferedReadLine(line, 16, &file), -1);
    BufferedRewind(&file);
    EXPECT_EQ(Files.LastFileError.code, 0);
    ASSERT_EQ(BufferedReadLine(line, 16, &file), 0);
    EXPECT_STREQ(line, "A");
    // A flush of a file being read leaves the DOS position at the end of
    // what was read.
    EXPECT_EQ(BufferedFlush(&file), 0);
    // The first read took in all 6 bytes of the file. The flush drops the unread "B" from the
    // buffer, and reading goes on from position 6, the end.
    EXPECT_EQ(BufferedReadLine(line, 16, &file), -1);
}

TEST_F(Buffered, BufferShrinksWhenMemoryIsShort) {
    WriteFile("DATA", Pattern(1000));
    platform::FailNextAllocations(3);  // 2048, 1024 and 512 fail
    ASSERT_EQ(BufferedOpen("T:\\DATA", 0x40, &file), 0);
    platform::FailNextAllocations(0);
    EXPECT_EQ(file.bufferSize, 256);
    EXPECT_EQ(Files.BufferTable[file.handle], file.buffer);
    char buffer[1000];
    // Through a buffer of 256 bytes this takes four fills: three full ones and one of 232.
    EXPECT_EQ(BufferedRead(buffer, 1000, &file), 1000);
    EXPECT_EQ(std::string(buffer, 1000), Pattern(1000));
    BufferedClose(&file);

    // Six failures cover every size that is tried: 2048, 1024, 512, 256, 128 and 64.
    platform::FailNextAllocations(6);  // down to 64 bytes: none
    EXPECT_EQ(BufferedOpen("T:\\DATA", 0x40, &file), -1);
    platform::FailNextAllocations(0);
    EXPECT_EQ(Files.LastFileError.code, kErrorNoBufferMemory);
    EXPECT_EQ(file.handle, -1);
    for (int h = 0; h < 21; ++h) EXPECT_STREQ(Files.HandleNames[h], "") << h;
}

TEST_F(Buffered, SetBufferSizeAndFreeAll) {
    WriteFile("DATA", Pattern(5000));
    ASSERT_EQ(BufferedOpen("T:\\DATA", 0x40, &file), 0);
    EXPECT_EQ(SetBufferSize(&file, 2048), 0);
    EXPECT_EQ(SetBufferSize(&file, 16384), 0);
    EXPECT_EQ(file.bufferSize, 16384);
    EXPECT_EQ(Files.BufferTable[file.handle], file.buffer);
    char buffer[5000];
    EXPECT_EQ(BufferedRead(buffer, 5000, &file), 5000);
    EXPECT_EQ(std::string(buffer, 5000), Pattern(5000));

    // A failed resize closes the file, so the handle is saved for the checks after it.
    int handle = file.handle;
    platform::FailNextAllocations(20);
    EXPECT_EQ(SetBufferSize(&file, 4096), -1);
    platform::FailNextAllocations(0);
    EXPECT_EQ(Files.LastFileError.code, kErrorNoBufferMemory);
    EXPECT_EQ(Files.BufferTable[handle], nullptr);
    EXPECT_STREQ(Files.HandleNames[handle], "");

    BufferedFile other = {};
    ASSERT_EQ(BufferedOpen("T:\\DATA", 0x40, &other), 0);
    ASSERT_NE(Files.BufferTable[other.handle], nullptr);
    // This empties the whole buffer table but leaves the handles open, so the name of the other
    // file must still be there.
    FreeAllBuffers();
    for (int h = 0; h < kBufferTableSlots; ++h) EXPECT_EQ(Files.BufferTable[h], nullptr) << h;
    EXPECT_STRNE(Files.HandleNames[other.handle], "");  // no handle is closed
}
