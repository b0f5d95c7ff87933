#pragma once

#include <iosfwd>

namespace tallix {

// Where the tracer writes its debug lines (a line per blocked light, a line
// per negative colour term): the standard output stream unless redirected,
// nowhere when null. Set it before tracing starts, not while frames render.
std::ostream* traceLog();
void setTraceLog(std::ostream* log);

}  // namespace tallix
