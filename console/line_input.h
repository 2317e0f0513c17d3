#pragma once
// Line input and the More prompt.
void MorePrompt(int kind);
