/*
 * Runs the registered test cases and reports their failures. Static registrars fill the case list
 * before main starts; main then picks one case or all, and keeps the remaining arguments for the
 * cases to read. The exit status is 0 when all checks pass, 1 after a failure and 2 when no case
 * ran.
 */
#include "check.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace wintest {

namespace {

struct Case {
    const char* name;
    CaseFunction function;
};

// A function-local static is built on first use, so registrars in other source files can add to it
// whatever the initialisation order.
std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

int gFailures = 0;
std::vector<std::string> gArguments;
std::vector<std::string> gScopes;

}  // namespace

CaseRegistrar::CaseRegistrar(const char* name, CaseFunction function) { cases().push_back({name, function}); }

Scope::Scope(std::string text) { gScopes.push_back(std::move(text)); }
// Removes the newest entry, so scopes must end in reverse order of creation, as local variables
// do.
Scope::~Scope() { gScopes.pop_back(); }

std::string argument(int i) { return i < static_cast<int>(gArguments.size()) ? gArguments[i] : std::string(); }

std::string scopeText() {
    std::string text;
    for (const std::string& scope : gScopes) text += (text.empty() ? "" : ", ") + scope;
    return text;
}

void recordFailure(const char* file, int line, const std::string& what) {
    ++gFailures;
    const std::string scope = scopeText();
    std::printf("%s:%d: check failed: %s%s%s\n", file, line, what.c_str(), scope.empty() ? "" : "\n    in: ",
                scope.c_str());
    std::fflush(stdout);
}

}  // namespace wintest

int main(int argc, char** argv) {
    using namespace wintest;
    const char* only = argc > 1 && std::strcmp(argv[1], "all") != 0 ? argv[1] : nullptr;
    for (int i = 2; i < argc; ++i) gArguments.push_back(argv[i]);
    int run = 0;
    for (const Case& c : cases()) {
        if (only != nullptr && std::strcmp(only, c.name) != 0) continue;
        // The failure count is never reset; a case failed if it grew meanwhile.
        const int before = gFailures;
        std::printf("[ RUN  ] %s\n", c.name);
        std::fflush(stdout);
        c.function();
        std::printf("[ %s ] %s\n", gFailures == before ? " OK " : "FAIL", c.name);
        std::fflush(stdout);
        ++run;
    }
    if (run == 0) {
        std::printf("no case named '%s'\n", only != nullptr ? only : "");
        return 2;
    }
    return gFailures == 0 ? 0 : 1;
}
