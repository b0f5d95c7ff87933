// The web build's debug log: nowhere. The page has no console worth the
// cost, and leaving the formatting out keeps iostream out of the download.
#include "tracer/trace_log.h"

namespace tallix {

std::ostream* traceLog() { return nullptr; }
void setTraceLog(std::ostream*) {}

void logShadowed(const Vec4&, const Vec4&) {}
void logNegativeTerm(double) {}

}  // namespace tallix
