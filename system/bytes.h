#pragma once
// Little-endian numbers in byte buffers: every binary layout of the board's
// files is read and written through these, byte by byte, never by casting a
// struct onto the bytes. The caller makes sure the 2 or 4 bytes are inside
// its buffer.
#include <cstdint>

uint16_t GetLe16(const uint8_t* p);
uint32_t GetLe32(const uint8_t* p);
void PutLe16(uint8_t* p, uint16_t v);
void PutLe32(uint8_t* p, uint32_t v);
