/*
 * Runs a CLI11 parse and turns help, version and mistakes into a text and an exit code, with help
 * wrapped to the terminal and some messages reworded. parseArguments drives this: it installs the
 * formatter, parses, and on an exception builds the text through wrapToWidth or through inOwnWords
 * and commandLineMistake. The option helpers have to be called on the app before that parse, since
 * they register options and their checks.
 */
#include "tools/common/command_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "tools/common/row_workers.h"
#include "tallix_version.h"

namespace tallix {

namespace {

// CLI11's help, without its "Excludes:" and "Needs:" notes after an
// option's name: each option's own text says what goes with what.
class ToolFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* option) const override {
        std::string text = CLI::Formatter::make_option_opts(option);
        for (const char* note : {" Needs:", " Excludes:"}) {
            const std::size_t at = text.find(note);
            // Cuts from the note to the end of the text, so whatever follows the note goes too.
            if (at != std::string::npos) text.erase(at);
        }
        return text;
    }
};

// CLI11's messages in the tools' own words, where they read as its.
std::string inOwnWords(const CLI::ParseError& error) {
    const std::string message = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        // CLI11 lists the extra arguments after the colon; of several, the message names the first
        // alone.
        const std::size_t colon = message.find(": ");
        std::istringstream extras(colon == std::string::npos ? "" : message.substr(colon + 2));
        std::string first;
        extras >> first;
        if (!first.empty() && first[0] == '-') return "unknown option " + first + "; see --help";
        return "unexpected argument '" + first + "'; see --help";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && message.find(" missing") != std::string::npos) {
        // What stands before the colon is the option's name, so a message starting "--jobs: "
        // becomes "--jobs needs a value; see --help".
        const std::size_t colon = message.find(": ");
        return message.substr(0, colon) + " needs a value; see --help";
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
        const std::size_t at = message.find(" excludes ");
        // " excludes " is ten characters long, hence at + 10: "--a excludes --b" becomes "--a and
        // --b cannot be given together".
        if (at != std::string::npos) return message.substr(0, at) + " and " + message.substr(at + 10) + " cannot be given together";
    }
    return message;
}

}  // namespace

std::string commandLineMistake(const std::string& program, const std::string& message, const std::string& usage) {
    return program + ": " + message + "\n" + usage;
}

std::optional<EarlyEnd> parseArguments(CLI::App& app, const std::vector<std::string>& args, const std::string& program,
                                       const std::string& usage) {
    auto formatter = std::make_shared<ToolFormatter>();
    // Carries over the column width set on the app's present formatter, which the replacement
    // would otherwise lose.
    formatter->column_width(app.get_formatter()->get_column_width());
    app.formatter(formatter);
    // CLI11's vector overload takes the arguments from the back, so they go in last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        // CallForHelp and CallForVersion derive from ParseError, so their handlers must stay ahead
        // of the general one, or --help would exit with 2.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        std::string help = app.help();
        while (!help.empty() && help.back() == '\n') help.pop_back();
        return EarlyEnd{wrapToWidth(help, helpWidth()), 0};
    } catch (const CLI::CallForVersion& version) {
        return EarlyEnd{version.what(), 0};
    } catch (const CLI::ParseError& error) {
        return EarlyEnd{commandLineMistake(program, inOwnWords(error), usage), 2};
    }
    return std::nullopt;
}

std::string wrapToWidth(const std::string& text, int width) {
    std::istringstream lines(text);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        // The separator goes in front of a line, so the result has no closing newline.
        if (!out.empty()) out += '\n';
        if (static_cast<int>(line.size()) <= width) {
            out += line;
            continue;
        }
        const std::size_t indent = line.find_first_not_of(' ');
        std::size_t hang = indent == std::string::npos ? 0 : indent;
        const std::size_t gap = line.find("  ", hang);
        if (gap != std::string::npos) {
            const std::size_t column = line.find_first_not_of(' ', gap);
            // The description column counts only if at least 24 columns remain from it: at width
            // 80, up to index 56. Further right, continuations fall back to the indentation.
            if (column != std::string::npos && static_cast<int>(column) <= width - 24) hang = column;
        }
        std::size_t start = 0;
        std::string prefix;
        while (start < line.size()) {
            const std::size_t room = static_cast<std::size_t>(width) - prefix.size();
            std::string piece = line.substr(start);
            if (piece.size() <= room) {
                out += prefix + piece;
                break;
            }
            // The search may hit index room itself: a space just past the last column still lets
            // exactly room characters fit.
            std::size_t cut = piece.rfind(' ', room);
            // "E.g. --jobs 4" stays on one line.
            while (cut != std::string::npos && cut >= 4 && piece.compare(cut - 4, 4, "E.g.") == 0) {
                // With cut at 4, "E.g." opens the piece and no earlier space is worth trying;
                // otherwise the search moves on to the left.
                cut = cut == 4 ? std::string::npos : piece.rfind(' ', cut - 1);
            }
            // Never break inside the part that stays on the first line's left.
            if (cut == std::string::npos || start + cut <= hang) cut = piece.find(' ', room);
            // With no space further right either, the rest is written whole, past the width,
            // rather than split inside a word.
            if (cut == std::string::npos) {
                out += prefix + piece;
                break;
            }
            std::string head = piece.substr(0, cut);
            while (!head.empty() && head.back() == ' ') head.pop_back();
            out += prefix + head + '\n';
            start += cut;
            while (start < line.size() && line[start] == ' ') ++start;
            prefix.assign(hang, ' ');
        }
    }
    return out;
}

int helpWidth() {
    winsize size{};
    if (isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        // The floor of 40 keeps width - 24 in wrapToWidth at 16 or more.
        return std::max(40, static_cast<int>(size.ws_col));
    }
    return 80;
}

CLI::Validator wholeNumber(long long low, long long high) {
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [low, high, range](std::string& text) -> std::string {
            // Any 18-digit number fits in a long long, so std::stoll below cannot overflow. A
            // sign, space or decimal point fails the digit test; leading zeros pass.
            const bool digits = !text.empty() && text.size() <= 18 &&
                                std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
            if (!digits) return "must be a whole number from " + range + ", not '" + text + "'";
            const long long value = std::stoll(text);
            if (value < low || value > high) return "must be from " + range + ", not " + text;
            // An empty string is how a CLI11 validator accepts a value.
            return "";
        },
        "");
}

CLI::Option* addJobsOption(CLI::App& app, int& jobs, int most, const std::string& doing, const std::string& same) {
    // Set here because CLI11 writes to jobs only when the option is given.
    jobs = defaultThreadCount();
    return app
        .add_option("--jobs", jobs,
                    doing + " on N threads, 1 to " + std::to_string(most) + " (default: every core, here " +
                        std::to_string(defaultThreadCount()) + "); " + same + " for every N. E.g. --jobs 4")
        ->type_name("N")
        ->check(wholeNumber(1, most));
}

void addVersionFlag(CLI::App& app, const std::string& program) {
    // Meeting the flag makes the parse throw CallForVersion with this text, which parseArguments
    // returns with exit code 0.
    app.set_version_flag("-V,--version", program + " " + TALLIX_VERSION,
                         "Print the version, '" + program + " " TALLIX_VERSION "', and exit. E.g. --version");
}

}  // namespace tallix
