#pragma once

// How a tool's command line ends the run before it starts: --help and
// --version print on standard output (exit 0); a mistake prints the
// program's name, what is wrong and how to ask for help (exit 2).
#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tallix {

struct EarlyEnd {
    std::string text;
    int exitCode = 0;
};

// Parses `args`, in order, into `app`'s options: nothing where the run goes on.
inline std::optional<EarlyEnd> parseArguments(CLI::App& app, const std::vector<std::string>& args,
                                              const std::string& program, const std::string& usage) {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return EarlyEnd{app.help(), 0};
    } catch (const CLI::CallForVersion& version) {
        return EarlyEnd{version.what(), 0};
    } catch (const CLI::ParseError& error) {
        return EarlyEnd{program + ": " + error.what() + "\n" + usage, 2};
    }
    return std::nullopt;
}

}  // namespace tallix
