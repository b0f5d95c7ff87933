#pragma once

// The player's side of the window protocol, for tests: a host window that
// answers request 505 (or refuses it), records every request 611 and every
// key message that reaches it, and frame windows big enough for the
// plug-in's window to grow.

#include <windows.h>

#include <vector>

#include "plugin/vis_records.h"

namespace wintest {

struct ReceivedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class TestHost {
public:
    static constexpr int kFrameClientWidth = 600;
    static constexpr int kFrameClientHeight = 400;

    explicit TestHost(bool answersFrameRequest = true);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    HWND window() const { return window_; }
    // Points `module` at this host, as the player does before onInit.
    void attach(tallix::VisModule& module, HINSTANCE library) const;

    const std::vector<WPARAM>& visWindowRequests() const { return visWindowRequests_; }
    const std::vector<HWND>& framesMade() const { return framesMade_; }
    const std::vector<ReceivedMessage>& received() const { return received_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static HWND __cdecl makeFrame(tallix::HostFrameState* state);

    bool answersFrameRequest_;
    HWND window_ = nullptr;
    std::vector<WPARAM> visWindowRequests_;
    std::vector<HWND> framesMade_;
    std::vector<ReceivedMessage> received_;
};

// Dispatches every message waiting for this thread. WM_QUIT is taken out of
// the queue; its exit code is returned, -1 when none was there.
int pumpMessages();

}  // namespace wintest
