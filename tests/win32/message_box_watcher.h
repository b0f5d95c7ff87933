#pragma once

// Reads and dismisses the message box that a call on this thread shows: a
// second thread waits for the box, records what it shows and presses its
// first button, so that the call returns.

#include <windows.h>

#include <string>
#include <vector>

namespace wintest {

struct MessageBoxSeen {
    bool found = false;
    HWND owner = nullptr;
    std::string caption;
    std::string text;
    std::vector<std::string> buttons;  // the visible buttons' texts
    bool icon = false;
};

class MessageBoxWatcher {
public:
    MessageBoxWatcher();  // starts watching the calling thread's windows
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

    // Stops watching; what the first box showed, if one came.
    MessageBoxSeen finish();

private:
    static DWORD WINAPI watch(void* self);

    DWORD watchedThread_;
    HANDLE stop_;
    HANDLE thread_ = nullptr;
    MessageBoxSeen seen_;
};

}  // namespace wintest
