#pragma once

// What the tools' command lines share, as ffmpeg's cmdutils is for its
// programs: the parse itself and how it ends the run before it starts
// (--help and --version print on standard output, exit 0; a mistake prints
// the program's name, what is wrong and how to ask for help, exit 2), the
// help laid out for the terminal, and the options every tool takes alike.
#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tallix {

struct EarlyEnd {
    std::string text;
    int exitCode = 0;
};

// "PROGRAM: MESSAGE" and the usage, the one form of every bad command line.
std::string commandLineMistake(const std::string& program, const std::string& message, const std::string& usage);

// Parses `args`, in order, into `app`'s options: nothing where the run goes on.
std::optional<EarlyEnd> parseArguments(CLI::App& app, const std::vector<std::string>& args, const std::string& program,
                                       const std::string& usage);

// `text` with every line longer than `width` broken between words (never
// after "E.g."), each continuation under the column where the line's description begins (after
// its first gap of two spaces or more), or under its indentation.
std::string wrapToWidth(const std::string& text, int width);

// Standard output's terminal width, 80 when it is no terminal.
int helpWidth();

// "must be a whole number from LOW to HIGH, not 'x'": the check of every
// whole-number option, its range stated in the option's own text.
CLI::Validator wholeNumber(long long low, long long high);

// --jobs N, 1 to `most`, by default every core: `doing` says what the
// threads do ("Render"), `same` what stays the same for every N.
CLI::Option* addJobsOption(CLI::App& app, int& jobs, int most, const std::string& doing, const std::string& same);

// -V, --version: "PROGRAM VERSION".
void addVersionFlag(CLI::App& app, const std::string& program);

}  // namespace tallix
