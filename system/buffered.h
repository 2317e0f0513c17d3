#pragma once
// Buffered sequential files over the checked file operations.
#include <cstdint>

struct BufferedFile {
    int16_t handle;
    uint8_t* buffer;
    uint16_t bufferSize;
    uint16_t position;
    uint16_t filled;
    uint8_t flags;   // bits 0-1 access, 0x40 pending bytes, 0x80 end of file
};

// mode: a DOS open mode (system/files.h), with kBufferedCreate to create
// (or truncate) the file instead of opening it.
constexpr int kBufferedCreate = 0x08;
int BufferedOpen(const char* path, int mode, BufferedFile* record);
// The buffered file over a handle opened already with the access of `mode`
// (a file made with DosCreateNewLike): 0, or -1 with the handle closed when
// no buffer can be had, as BufferedOpen.
int BufferedAdopt(int handle, int mode, BufferedFile* record);
int BufferedClose(BufferedFile* record);
int BufferedReadLine(char* destination, int size, BufferedFile* record);
int32_t BufferedRead(void* destination, uint16_t count, BufferedFile* record);
int BufferedWrite(const void* source, uint16_t count, BufferedFile* record);
int BufferedWriteText(BufferedFile* record, const char* text);
int32_t BufferedSeek(BufferedFile* record, int32_t offset, int origin);
int BufferedFlush(BufferedFile* record);
void BufferedRewind(BufferedFile* record);
int SetBufferSize(BufferedFile* record, uint16_t size);
void FreeAllBuffers();
