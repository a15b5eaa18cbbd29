/*
 * Provides PI_ASSERT, a run-time check that writes the failed expression text to standard error
 * and then calls abort, so a failed check never returns to its caller.
 */
#pragma once
// Programming errors stop the program with the file, line and expression, in every build type.
#include <cstdio>
#include <cstdlib>

// The do-while(0) wrapper makes the macro a single statement that needs its semicolon and works
// after an unbraced if; expr is evaluated once.
#define PI_ASSERT(expr)                                                                            \
    do {                                                                                           \
        if (!(expr)) {                                                                             \
            std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", #expr, __FILE__,       \
                         __LINE__);                                                                \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
