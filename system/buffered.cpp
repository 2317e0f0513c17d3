// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "system/buffered.h"

int BufferedOpen(const char* path, int mode, BufferedFile* record) { return 0; }
int BufferedClose(BufferedFile* record) { return 0; }
int BufferedReadLine(char* destination, int size, BufferedFile* record) { return 0; }
int32_t BufferedRead(void* destination, uint16_t count, BufferedFile* record) { return 0; }
int BufferedWrite(const void* source, uint16_t count, BufferedFile* record) { return 0; }
int BufferedWriteText(BufferedFile* record, const char* text) { return 0; }
int32_t BufferedSeek(BufferedFile* record, int32_t offset, int origin) { return 0; }
int BufferedFlush(BufferedFile* record) { return 0; }
void BufferedRewind(BufferedFile* record) {}
int SetBufferSize(BufferedFile* record, uint16_t size) { return 0; }
void FreeAllBuffers() {}
