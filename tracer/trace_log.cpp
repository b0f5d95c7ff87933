#include "tracer/trace_log.h"

#include <iostream>
#include <streambuf>

namespace tallix {

namespace {

std::ostream* gTraceLog = &std::cout;

// A line is formatted in full first and reaches the log in one write and one
// flush: written piece by piece, a synchronised standard output makes a
// system call of every number, which under some hosts costs more than the
// frame. The text is the same, formatted by a stream with default settings.
class LineBuffer : public std::streambuf {
public:
    LineBuffer() { setp(data_, data_ + sizeof data_); }
    const char* begin() const { return pbase(); }
    std::streamsize size() const { return pptr() - pbase(); }

private:
    char data_[256];  // a line of six doubles in default format needs under 100
};

template <class Format>
void writeLine(Format format) {
    std::ostream* log = gTraceLog;
    // A failed stream writes nothing (the player's plug-ins have no console):
    // no need to format either.
    if (log == nullptr || !*log) return;
    // On the stack: a thread_local stream would leave its destructor behind
    // for the host's thread after the DLL is unloaded.
    LineBuffer buffer;
    std::ostream line(&buffer);
    format(line);
    line.put('\n');
    if (!line) {
        // Too long for the buffer (it cannot happen with doubles): write it
        // piece by piece after all.
        format(*log);
        *log << std::endl;
        return;
    }
    log->write(buffer.begin(), buffer.size());
    log->flush();
}

}  // namespace

std::ostream* traceLog() { return gTraceLog; }
void setTraceLog(std::ostream* log) { gTraceLog = log; }

void logShadowed(const Vec4& start, const Vec4& blocker) {
    writeLine([&](std::ostream& out) {
        out << "(" << start.x << "," << start.y << "," << start.z << ")" << ": shadowed by point: " << "("
            << blocker.x << "," << blocker.y << "," << blocker.z << ")";
    });
}

void logNegativeTerm(double term) {
    writeLine([&](std::ostream& out) { out << "t[x]: " << term; });
}

}  // namespace tallix
