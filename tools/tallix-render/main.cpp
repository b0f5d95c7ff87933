/*
 * Hands the command parser and the renderer to the shared tool runner.
 */
#include "options.h"
#include "render_command.h"
#include "tools/common/tool_main.h"

int main(int argc, char** argv) {
    return tallix::runTool({"tallix-render", tallix::usage()}, argc, argv, tallix::parseCommand, tallix::runRender);
}
