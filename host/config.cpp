// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "host/config.h"

SystemConfigRecord SystemConfig = {};
void ReadSystemConfig() {}
int ReadConfigText(char* field, int width) { return 0; }
int32_t ReadConfigInteger() { return 0; }
int ReadConfigBoolean() { return 0; }
uint16_t ReadConfigHex() { return 0; }
