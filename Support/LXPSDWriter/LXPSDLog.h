#pragma once
// The writer's log lines, printf-style, one line each, in the program's log ("lumetta.psd").

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void lxLog(const char* format, ...);
