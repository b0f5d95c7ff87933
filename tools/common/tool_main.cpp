/*
 * Turns the ways a tool can end into an exit status and its message. endEarly prints a text in
 * place of a run, while runGuarded installs the stop handlers, runs, and maps what is thrown to a
 * status. The run's own objects are destroyed before a handler here reports.
 */
#include "tools/common/tool_main.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <exception>
#include <iostream>
#include <new>

#include "tools/common/command_line.h"
#include "tools/common/stop_signal.h"

namespace tallix {

int endEarly(const ToolInfo& tool, const std::string& text, int exitCode) {
    std::FILE* stream = exitCode == 0 ? stdout : stderr;
    // Cleared so that a failure below is not blamed on an older error.
    errno = 0;
    // The flush brings out errors that buffering would hide until exit.
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fputc('\n', stream) != EOF &&
                         std::fflush(stream) == 0;
    if (!written && exitCode == 0) {
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", tool.name.c_str(),
                     errno != 0 ? std::strerror(errno) : "write error");
        return 1;
    }
    return exitCode;
}

int runGuarded(const ToolInfo& tool, const std::function<int()>& run) {
    installStopHandlers();
    const auto report = [&tool](const std::string& message) {
        std::cout.flush();
        std::fprintf(stderr, "%s: %s\n", tool.name.c_str(), message.c_str());
    };
    // Derived types come first: CommandLineError is a ToolError, which would otherwise catch it
    // and lose the usage.
    try {
        return run();
    } catch (const OutputClosed&) {
        // SIGPIPE is 13 on Linux, so 141.
        return 128 + SIGPIPE;
    } catch (const CommandLineError& error) {
        std::cout.flush();
        std::fprintf(stderr, "%s\n", commandLineMistake(tool.name, error.what(), tool.usage).c_str());
        return error.exitCode();
    } catch (const ToolError& error) {
        report(error.what());
        return error.exitCode();
    } catch (const std::bad_alloc&) {
        report("out of memory");
        return 1;
    } catch (const std::exception& error) {
        report(error.what());
        return 1;
    }
}

}  // namespace tallix
