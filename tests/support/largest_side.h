#pragma once
// A largest photo side of the test's own for as long as the object lives, so that a test
// can reduce small photos instead of making ones larger than the real limit; the found (or
// default) limit comes back when it goes, also when the test stops early.
#include "PhotoSideLimit.h"

class LargestSideForTest {
public:
    explicit LargestSideForTest(int side) { photoside::setMaxForTesting(side); }
    ~LargestSideForTest() { photoside::setMaxForTesting(0); }
    LargestSideForTest(const LargestSideForTest&) = delete;
    LargestSideForTest& operator=(const LargestSideForTest&) = delete;
};
