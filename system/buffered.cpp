// Buffered sequential files over the checked file operations: one heap
// buffer per file, text lines (ended by CR LF, CR or LF) with the Ctrl-Z end
// marker, and a table of the buffers so that the shutdown can free them all.
#include "system/buffered.h"

#include <cstring>

#include "platform/memory.h"
#include "system/files.h"
#include "system/values.h"

namespace {

constexpr uint8_t kAccessBits = 0x03;
// The part of a BufferedOpen mode passed down: access and sharing.
constexpr int kPassedDownMode = kAccessBits | 0x70;
constexpr uint8_t kPending = 0x40;
constexpr uint8_t kEndOfFile = 0x80;
constexpr uint16_t kDefaultBufferSize = 2048;
constexpr uint16_t kSmallestBuffer = 64;

bool InTable(int handle) { return handle >= 0 && handle < kBufferTableSlots; }

// The wanted size, or half of it down to 64 bytes while memory is short.
uint8_t* AllocateBuffer(uint16_t* size) {
    uint8_t* buffer = static_cast<uint8_t*>(platform::Allocate(*size));
    while (buffer == nullptr && *size > kSmallestBuffer) {
        *size = static_cast<uint16_t>(*size / 2);
        buffer = static_cast<uint8_t*>(platform::Allocate(*size));
    }
    return buffer;
}

bool Writing(const BufferedFile* record) { return (record->flags & kAccessBits) != 0; }

// Pending bytes of a writing file go out; the result is not looked at.
void WritePending(BufferedFile* record) {
    if (Writing(record) && (record->flags & kPending))
        CheckedWrite(record->handle, record->buffer, record->position);
}

// Fill the buffer from the file. 1 with bytes in it, 0 at the end of the
// file (an empty read), -1 on a read failure.
int FillBuffer(BufferedFile* record) {
    int32_t n = CheckedRead(record->handle, record->buffer, record->bufferSize);
    if (n == -1) return -1;
    const uint8_t* marker = FindByte(record->buffer, 0x1A, static_cast<unsigned>(n));
    if (marker != nullptr) {
        // Ctrl-Z ends the text; nothing after it is handed out.
        n = static_cast<int32_t>(marker - record->buffer);
        record->buffer[n] = 0;
        record->flags |= kEndOfFile;
    } else if (Files.LastFileError.code == kErrorShortRead) {
        record->flags |= kEndOfFile;
        if (n == 0) return 0;
    }
    record->filled = static_cast<uint16_t>(n);
    record->position = 0;
    return 1;
}

// After a CR that ended a line: an LF right after it belongs to the same
// line end. When the CR was the last byte of the buffer, the next block is
// read now to look at its first byte (the line itself is already copied).
void SkipLineFeedAfterReturn(BufferedFile* record) {
    if (record->position >= record->filled) {
        if (record->flags & kEndOfFile) return;
        if (FillBuffer(record) != 1) return;
    }
    if (record->buffer[record->position] == '\n') ++record->position;
}

}  // namespace

int BufferedOpen(const char* path, int mode, BufferedFile* record) {
    int m = mode & kPassedDownMode;
    int handle;
    if (mode & kBufferedCreate) {
        handle = CheckedCreate(path, m, 0);
    } else {
        handle = DosOpen(path, m);
        if (handle == -1) {
            if ((m & kAccessBits) == 0)
                handle = CheckedOpen(path, m);
            else if (ProbeFile(path) == kNoSuchFile)
                handle = CheckedCreate(path, m, 0);
            else
                handle = CheckedOpen(path, m);
        }
    }
    if (handle == -1) {
        record->handle = -1;
        return -1;
    }
    return BufferedAdopt(handle, mode, record);
}

int BufferedAdopt(int handle, int mode, BufferedFile* record) {
    const int m = mode & kPassedDownMode;
    record->handle = static_cast<int16_t>(handle);
    uint16_t size = kDefaultBufferSize;
    uint8_t* buffer = AllocateBuffer(&size);
    if (buffer == nullptr) {
        Files.LastFileError.code = kErrorNoBufferMemory;
        CheckedClose(handle);
        // The handle is closed: the record must not name it any more, or a
        // later close would close whatever file gets the number next.
        record->handle = -1;
        return -1;
    }
    record->buffer = buffer;
    record->bufferSize = size;
    record->position = 0;
    record->filled = 0;
    record->flags = static_cast<uint8_t>(m & kAccessBits);
    if (InTable(handle)) Files.BufferTable[handle] = buffer;
    return 0;
}

int BufferedReadLine(char* destination, int size, BufferedFile* record) {
    if (size <= 0 || record->buffer == nullptr) return -1;
    int room = size - 1;
    bool copied = false;  // part of the line has been copied in this call
    char* out = destination;
    for (;;) {
        if (record->position >= record->filled) {
            if (record->flags & kEndOfFile) {
                if (copied) {
                    *out = '\0';
                    return 1;
                }
                return -1;
            }
            int got = FillBuffer(record);
            if (got == -1) return -1;
            if (got == 0) {
                // The end met by an empty read.
                if (copied) {
                    *out = '\0';
                    return 1;
                }
                return -1;
            }
        }
        const uint8_t* start = record->buffer + record->position;
        int unread = record->position < record->filled ? record->filled - record->position : 0;
        // A line ends at CR LF, at a CR alone or at an LF alone.
        int len = 0;
        while (len < unread && start[len] != '\r' && start[len] != '\n') ++len;
        if (len < unread) {
            if (len >= room) {
                std::memcpy(out, start, static_cast<std::size_t>(room));
                out[room] = '\0';
                record->position = static_cast<uint16_t>(record->position + room);
                return 0;
            }
            const bool cr = start[len] == '\r';
            std::memcpy(out, start, static_cast<std::size_t>(len));
            out[len] = '\0';
            record->position = static_cast<uint16_t>(record->position + len + 1);
            if (cr) SkipLineFeedAfterReturn(record);
            return 0;
        }
        if (unread >= room) {
            std::memcpy(out, start, static_cast<std::size_t>(room));
            out[room] = '\0';
            record->position = static_cast<uint16_t>(record->position + room);
            return 1;
        }
        std::memcpy(out, start, static_cast<std::size_t>(unread));
        if (unread > 0) copied = true;
        record->filled = 0;
        out += unread;
        room -= unread;
        if (record->flags & kEndOfFile) {
            // A last line without a line end. Nothing left at all (the
            // Ctrl-Z at the start of the last block) is the end, not an
            // empty line.
            if (!copied) return -1;
            *out = '\0';
            return 1;
        }
    }
}

int32_t BufferedRead(void* destination, uint16_t count, BufferedFile* record) {
    if (record->buffer == nullptr) return -1;
    uint8_t* out = static_cast<uint8_t*>(destination);
    int32_t total = 0;
    uint32_t wanted = count;
    for (;;) {
        if (record->position >= record->filled) {
            if (record->flags & kEndOfFile) return total;
            int32_t n = CheckedRead(record->handle, record->buffer, record->bufferSize);
            if (n == -1) return -1;
            if (Files.LastFileError.code == kErrorShortRead) {
                record->flags |= kEndOfFile;
                if (n == 0) return -1;
            }
            record->filled = static_cast<uint16_t>(n);
            record->position = 0;
        }
        uint32_t available = static_cast<uint32_t>(record->filled - record->position);
        if (available >= wanted) {
            std::memcpy(out, record->buffer + record->position, wanted);
            record->position = static_cast<uint16_t>(record->position + wanted);
            return total + static_cast<int32_t>(wanted);
        }
        std::memcpy(out, record->buffer + record->position, available);
        out += available;
        wanted -= available;
        total += static_cast<int32_t>(available);
        record->filled = 0;
    }
}

namespace {

int WriteBytes(const uint8_t* source, uint32_t count, BufferedFile* record) {
    if (record->buffer == nullptr) return -1;
    if (record->position > record->bufferSize) {
        // An index past the buffer is never left by a read; should one
        // be found, the read data is dropped rather than written past it.
        record->position = 0;
        record->filled = 0;
    }
    for (;;) {
        uint32_t room = static_cast<uint32_t>(record->bufferSize - record->position);
        if (count <= room) {
            std::memcpy(record->buffer + record->position, source, count);
            record->position = static_cast<uint16_t>(record->position + count);
            record->flags |= kPending;
            return 0;
        }
        std::memcpy(record->buffer + record->position, source, room);
        record->position = record->bufferSize;
        record->flags |= kPending;
        source += room;
        count -= room;
        if (CheckedWrite(record->handle, record->buffer, record->bufferSize) == -1) return -1;
        record->position = 0;
        record->flags &= static_cast<uint8_t>(~kPending);
    }
}

}  // namespace

int BufferedWrite(const void* source, uint16_t count, BufferedFile* record) {
    if (!(record->flags & kPending) && record->position != 0) {
        // The buffer holds read data: drop it.
        record->position = 0;
        record->filled = 0;
    }
    return WriteBytes(static_cast<const uint8_t*>(source), count, record);
}

int BufferedWriteText(BufferedFile* record, const char* text) {
    std::size_t length = std::strlen(text);
    if (length == 0) return 0;
    return WriteBytes(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(length), record);
}

int32_t BufferedSeek(BufferedFile* record, int32_t offset, int origin) {
    if (Writing(record) && (record->flags & kPending)) {
        CheckedWrite(record->handle, record->buffer, record->position);
        record->position = 0;
        record->filled = 0;
        record->flags &= static_cast<uint8_t>(~kPending);
    }
    int64_t target = offset;
    if (origin == 0) {
        int32_t cur = CheckedSeek(record->handle, 0, 1);
        int64_t bufferStart = static_cast<int64_t>(cur) - record->filled;
        if (cur != -1 && bufferStart <= target && target < cur) {
            record->position = static_cast<uint16_t>(target - bufferStart);
            record->flags &= static_cast<uint8_t>(~kEndOfFile);
            return offset;
        }
    } else if (origin == 1) {
        int32_t cur = CheckedSeek(record->handle, 0, 1);
        int64_t left = static_cast<int64_t>(record->filled) - record->position;
        // Inside the buffer when the target lies between its start and the
        // end of the data read; a move back never goes before the buffer.
        if (cur != -1 && target <= left && target >= -static_cast<int64_t>(record->position)) {
            record->position = static_cast<uint16_t>(record->position + target);
            return static_cast<int32_t>(cur - left + target);
        }
        target = target + (cur - left);
        origin = 0;
        if (target < INT32_MIN || target > INT32_MAX) target = -1;
    }
    int32_t result = CheckedSeek(record->handle, static_cast<int32_t>(target), origin);
    record->position = 0;
    record->filled = 0;
    if (result == -1) {
        record->flags |= kEndOfFile;
        return -1;
    }
    record->flags &= static_cast<uint8_t>(~kEndOfFile);
    return result;
}

int BufferedFlush(BufferedFile* record) {
    int result = 0;
    if (Writing(record) && (record->flags & kPending)) {
        if (CheckedWrite(record->handle, record->buffer, record->position) == -1) result = -1;
        if (DosCommit(record->handle) == -1) result = -1;
    }
    record->position = 0;
    record->filled = 0;
    record->flags &= static_cast<uint8_t>(~(kPending | kEndOfFile));
    return result;
}

void BufferedRewind(BufferedFile* record) {
    WritePending(record);
    CheckedSeek(record->handle, 0, 0);
    record->position = 0;
    record->filled = 0;
    record->flags &= static_cast<uint8_t>(~(kPending | kEndOfFile));
    Files.LastFileError.code = 0;
}

int SetBufferSize(BufferedFile* record, uint16_t size) {
    if (size == record->bufferSize) return 0;
    BufferedFlush(record);
    platform::Release(record->buffer);
    record->buffer = nullptr;
    int handle = record->handle;
    if (InTable(handle)) Files.BufferTable[handle] = nullptr;
    uint8_t* buffer = AllocateBuffer(&size);
    if (buffer == nullptr) {
        Files.LastFileError.code = kErrorNoBufferMemory;
        CheckedClose(handle);
        record->handle = -1;  // closed: see BufferedOpen
        record->bufferSize = 0;
        return -1;
    }
    record->buffer = buffer;
    record->bufferSize = size;
    if (InTable(handle)) Files.BufferTable[handle] = buffer;
    return 0;
}

int BufferedClose(BufferedFile* record) {
    if (record->handle <= 0) return 0;
    int result = 0;
    int handle = record->handle;
    if (InTable(handle) && Files.BufferTable[handle] != nullptr) {
        if (record->flags & kPending)
            result = CheckedWrite(handle, record->buffer, record->position);
        platform::Release(Files.BufferTable[handle]);
        Files.BufferTable[handle] = nullptr;
        CheckedClose(handle);
    }
    std::memset(record, 0, sizeof(*record));
    return result;
}

void FreeAllBuffers() {
    for (int handle = kBufferTableSlots - 1; handle >= 1; --handle) {
        if (Files.BufferTable[handle] != nullptr) {
            platform::Release(Files.BufferTable[handle]);
            Files.BufferTable[handle] = nullptr;
        }
    }
}
