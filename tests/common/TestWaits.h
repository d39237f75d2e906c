// How long the tests wait. A state a test waits for (a page drawn, a file written, a child
// process ready) can come many times later on a loaded machine than on a quiet one, so the
// waits for it are bounded far above that; CTest's per-test timeout still bounds the whole
// program. A check that something does not happen waits briefly on purpose, at its own place.
//
// Every test program includes this header first (tests/CMakeLists.txt), so that the QTRY_
// macros without a timeout wait as long too (Qt's own default is 5 s). The support headers that
// name its bound include it as well, for the benchmarks built on them.
#pragma once

#include <QtTest/qtestcase.h>

namespace testwait {

// The bound of a wait for a state that comes.
constexpr int kStateTimeout = 60000;

} // namespace testwait

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT((expr), testwait::kStateTimeout)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) \
    QTRY_VERIFY2_WITH_TIMEOUT((expr), (messageExpression), testwait::kStateTimeout)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT((expr), expected, testwait::kStateTimeout)
