#pragma once
// The writer's log lines, printf-style, one line each on standard error.

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void lxLog(const char* format, ...);
