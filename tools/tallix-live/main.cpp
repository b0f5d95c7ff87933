/*
 * Hands runTool the program's name, its usage, the parser and the function to run.
 */
#include "live_command.h"
#include "live_options.h"
#include "tools/common/tool_main.h"

int main(int argc, char** argv) {
    return tallix::runTool({"tallix-live", tallix::liveUsage()}, argc, argv, tallix::parseLiveCommand, tallix::runLive);
}
