#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "live_command.h"
#include "live_options.h"
#include "tools/common/stop_signal.h"
#include "tools/common/tool_error.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const tallix::ParsedLiveCommand command = tallix::parseLiveCommand(args);
    if (!command.options) {
        (command.exitCode == 0 ? std::cout : std::cerr) << command.text << '\n';
        return command.exitCode;
    }
    tallix::installStopHandlers();
    try {
        return tallix::runLive(*command.options);
    } catch (const tallix::OutputClosed&) {
        return 128 + SIGPIPE;
    } catch (const tallix::ToolError& error) {
        std::cout.flush();
        std::fprintf(stderr, "tallix-live: %s\n", error.what());
        return error.exitCode();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tallix-live: out of memory\n");
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tallix-live: %s\n", error.what());
        return 1;
    }
}
