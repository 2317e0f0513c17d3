#pragma once
// The sysop's shell: the command processor (or another program) run as a
// child, with the door put back as it was afterwards: screen and cursor, the
// caller's port (closed without a hang-up and opened again), the working
// directory, the caller log's position, the inactivity timer, and the
// caller's time limit credited with the time the shell took.
#include <cstddef>
#include <string>

// The size of Shell's copy of the program path.
constexpr std::size_t kShellPathSize = 66;
// Below this much free memory no child is started.
constexpr unsigned long kShellMemoryNeeded = 48000;
// RunProgram's result when memory is short.
constexpr int kShellNoMemory = 8;

// The sysop's shell key: the command processor with no arguments; a failed
// start is shown; the caller gets the time back.
void SysopShell();
// Each returns the child's exit code, -1 when it could not be started, or
// kShellNoMemory.
int Shell(const char* program, const char* arguments);
int RunWithSaving(const char* program, const char* arguments);
int RunProgram(const char* program, const char* arguments);
// The reason for a failed start (result -1); empty for any other result.
const char* ExecErrorText(int result);
void ShowExecError(int result);
// 0 when `name` exists as given or along PATH (then `name`, a buffer of
// `size` bytes, holds the path found), -1 otherwise. A found path that does
// not fit the buffer counts as not found there, and the search goes on.
int FindOnPath(char* name, std::size_t size);
// The entries of a PATH text, one by one: the text for the first, nullptr
// for each next; nullptr after the last. The separators are ':' (a drive
// "X:\" at the start of an entry is part of it) and are overwritten in the
// text; empty entries come back as empty texts.
char* NextPathEntry(char* text);
void SaveCurrentDirectory();
void RestoreCurrentDirectory();
