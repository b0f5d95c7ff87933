// dialog_driver STEP... -- PROGRAM [ARGS...]: runs PROGRAM and goes through its
// windows as a user would, for the setup program's interactive tests.
// STEP is TEXT=>BUTTON: wait until a window of PROGRAM shows TEXT (in its
// caption or any control), then click its enabled button BUTTON ('&' marks
// ignored). Every window's texts are printed whenever they change, as
//   window: TEXT | TEXT | ...
// Exit status: PROGRAM's; 100 when a step or PROGRAM's end does not come
// within 30 seconds (PROGRAM is then stopped), 101 for bad usage.
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Step {
    std::string text, button;
};

struct Scan {
    DWORD process;
    std::vector<HWND> windows;
};

// Asks by message with a two-second limit, so that one stuck window cannot hold up the polling for
// long. A failure reads as empty text.
std::string windowText(HWND window) {
    char text[4096] = "";
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                             &length))
        return "";
    // The reply counts the characters copied, without the terminator; it is capped at 4095 in case
    // a window answers with more than the buffer holds.
    std::string value(text, length < sizeof text ? length : sizeof text - 1);
    // Line breaks become spaces so that a window's texts stay on one printed line. A step's TEXT
    // has to be written the same way: CR LF turns into two spaces.
    for (char& c : value)
        if (c == '\r' || c == '\n') c = ' ';
    return value;
}

// Only the window's side passes through here, so a button "&Next" matches a step's BUTTON written
// "Next".
std::string withoutMarks(std::string text) {
    std::string plain;
    for (char c : text)
        if (c != '&') plain += c;
    return plain;
}

BOOL CALLBACK collectTopLevel(HWND window, LPARAM data) {
    Scan* scan = reinterpret_cast<Scan*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == scan->process && IsWindowVisible(window)) scan->windows.push_back(window);
    return TRUE;
}

BOOL CALLBACK collectChild(HWND window, LPARAM data) {
    if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

// EnumChildWindows goes down into children of children too, so controls on a nested dialog page
// are found as well.
std::vector<HWND> children(HWND window) {
    std::vector<HWND> found;
    EnumChildWindows(window, collectChild, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string allTexts(HWND window) {
    std::string texts = windowText(window);
    for (HWND child : children(window)) {
        std::string text = windowText(child);
        if (!text.empty()) texts += " | " + text;
    }
    return texts;
}

// Clicks BUTTON in WINDOW when it shows TEXT; true when it did.
bool tryStep(HWND window, const std::string& texts, const Step& step) {
    if (texts.find(step.text) == std::string::npos) return false;
    for (HWND child : children(window)) {
        char className[64] = "";
        GetClassNameA(child, className, sizeof className);
        if (lstrcmpiA(className, "Button") == 0 && IsWindowEnabled(child) &&
            withoutMarks(windowText(child)) == step.button) {
            // Posted, not sent: a send would wait for the click's handler to return, and that
            // handler may run a modal dialog which this same loop has to answer.
            PostMessageA(child, BM_CLICK, 0, 0);
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Step> steps;
    int i = 1;
    for (; i < argc && std::string(argv[i]) != "--"; ++i) {
        std::string step = argv[i];
        // Splits at the first arrow: "Welcome=>Next" gives text "Welcome" and button "Next", the +
        // 2 skipping the arrow itself.
        size_t arrow = step.find("=>");
        if (arrow == std::string::npos) {
            std::fprintf(stderr, "dialog_driver: a step is TEXT=>BUTTON, not '%s'\n", argv[i]);
            return 101;
        }
        steps.push_back({step.substr(0, arrow), step.substr(arrow + 2)});
    }
    // Catches both a missing -- (i equals argc) and one with no program after it (i equals argc -
    // 1).
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: dialog_driver TEXT=>BUTTON... -- PROGRAM [ARGS...]\n");
        return 101;
    }
    std::string commandLine;
    for (int j = i + 1; j < argc; ++j) commandLine += (commandLine.empty() ? "\"" : " \"") + std::string(argv[j]) + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "dialog_driver: cannot start %s (error %lu)\n", argv[i + 1], GetLastError());
        return 101;
    }

    std::map<HWND, std::string> shown;
    size_t next = 0;
    DWORD deadline = GetTickCount() + 30000;
    // The wait doubles as the polling pause: each 100 ms without an exit brings one scan of the
    // windows.
    while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
        Scan scan{process.dwProcessId, {}};
        EnumWindows(collectTopLevel, reinterpret_cast<LPARAM>(&scan));
        for (HWND window : scan.windows) {
            std::string texts = allTexts(window);
            // A window not seen before starts as an empty string here, so it is first printed once
            // it has some text.
            if (shown[window] != texts) {
                shown[window] = texts;
                std::printf("window: %s\n", texts.c_str());
                std::fflush(stdout);
            }
            if (next < steps.size() && tryStep(window, texts, steps[next])) {
                std::printf("clicked: %s\n", steps[next].button.c_str());
                std::fflush(stdout);
                ++next;
                deadline = GetTickCount() + 30000;
                Sleep(300);
                // The click may close or change windows, which makes the rest of this scan stale;
                // the next step is tried on a fresh one.
                break;
            }
        }
        // The signed difference survives the wrap of the tick counter: with a deadline of 16 and a
        // count of 4294967280 it is -32, so not yet past.
        if (static_cast<LONG>(GetTickCount() - deadline) > 0) {
            if (next < steps.size())
                std::printf("timed out waiting for '%s' to click '%s'\n", steps[next].text.c_str(),
                            steps[next].button.c_str());
            else
                std::printf("timed out waiting for the program to end\n");
            TerminateProcess(process.hProcess, 100);
            return 100;
        }
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    if (next < steps.size()) std::printf("ended before '%s' came\n", steps[next].text.c_str());
    // Steps left over outweigh PROGRAM's own status, so an early exit with 0 still counts as a
    // failure.
    return next < steps.size() ? 100 : static_cast<int>(status);
}
