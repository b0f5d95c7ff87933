#pragma once

// A small test framework for the Windows test programs (no GoogleTest for
// mingw here). Each program holds named cases: `program CASE [ARGS...]` runs
// one, so that ctest reports every case by itself; `program all [ARGS...]`
// (or no case at all) runs them all. ARGS are the program's inputs.

#include <sstream>
#include <string>

namespace wintest {

using CaseFunction = void (*)();

struct CaseRegistrar {
    CaseRegistrar(const char* name, CaseFunction function);
};

// Argument i after the case name, or "" when there is none.
std::string argument(int i);

void recordFailure(const char* file, int line, const std::string& what);

template <typename T>
std::string show(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
inline std::string show(const std::string& value) { return '"' + value + '"'; }
inline std::string show(const char* value) { return value != nullptr ? show(std::string(value)) : "(null)"; }

template <typename A, typename B>
bool checkEqual(const A& actual, const B& expected, const char* actualText, const char* expectedText,
                const char* file, int line) {
    if (actual == expected) return true;
    recordFailure(file, line,
                  std::string(actualText) + " == " + expectedText + "\n    actual:   " + show(actual) +
                      "\n    expected: " + show(expected));
    return false;
}

// Context printed with every failure while it is alive, e.g. the row of a table.
class Scope {
public:
    explicit Scope(std::string text);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};
std::string scopeText();

}  // namespace wintest

#define WINTEST_CAT2(a, b) a##b
#define WINTEST_CAT(a, b) WINTEST_CAT2(a, b)

#define TEST_CASE(name)                                                         \
    static void name();                                                         \
    static ::wintest::CaseRegistrar WINTEST_CAT(name, _registrar)(#name, name); \
    static void name()

#define CHECK(condition) \
    ((condition) ? true : (::wintest::recordFailure(__FILE__, __LINE__, #condition), false))
#define CHECK_EQ(actual, expected) \
    ::wintest::checkEqual((actual), (expected), #actual, #expected, __FILE__, __LINE__)
// Stops the case: what follows depends on it.
#define REQUIRE(condition) \
    do {                   \
        if (!CHECK(condition)) return; \
    } while (false)
