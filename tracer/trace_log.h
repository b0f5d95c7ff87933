#pragma once

#include <iosfwd>

#include "math/vec4.h"

namespace tallix {

// Where the tracer writes its debug lines (a line per blocked light, a line
// per negative colour term): the standard output stream unless redirected,
// nowhere when null. Set it before tracing starts, not while frames render.
std::ostream* traceLog();
void setTraceLog(std::ostream* log);

// "(start): shadowed by point: (blocker)", each number in the stream's
// default format for doubles, and an end of line.
void logShadowed(const Vec4& start, const Vec4& blocker);
// "t[x]: " and the term, and an end of line.
void logNegativeTerm(double term);

}  // namespace tallix
