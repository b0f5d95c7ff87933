#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "options.h"
#include "render_command.h"
#include "tools/common/stop_signal.h"
#include "tools/common/tool_error.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const tallix::ParsedCommand command = tallix::parseCommand(args);
    if (!command.options) {
        (command.exitCode == 0 ? std::cout : std::cerr) << command.text << '\n';
        return command.exitCode;
    }
    tallix::installStopHandlers();
    try {
        return tallix::runRender(*command.options);
    } catch (const tallix::OutputClosed&) {
        return 128 + SIGPIPE;
    } catch (const tallix::ToolError& error) {
        std::cout.flush();
        std::fprintf(stderr, "tallix-render: %s\n", error.what());
        return error.exitCode();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tallix-render: out of memory\n");
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tallix-render: %s\n", error.what());
        return 1;
    }
}
