// The plug-in's start-up, window and tear-down, driven as the player drives
// them, with the plug-in's objects linked in so that its handles can be
// inspected.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/frame_checksums.h"
#include "message_box_watcher.h"
#include "frame/color_buffer.h"
#include "plugin/vis_plugin.h"
#include "tools/vis-host/window_names.h"
#include "plugin/vis_window.h"
#include "test_host.h"
#include "test_main.h"
#include "tracer/trace_log.h"

namespace {

using tallix::pluginState;
using tallix::VisModule;

VisModule& module() { return *winampVisGetHeader()->moduleAt(0); }
// GetModuleHandleA(nullptr) names the test program itself. Window classes are kept per instance,
// so every lookup, registration and removal here has to use this one handle.
HINSTANCE library() { return GetModuleHandleA(nullptr); }

bool classRegistered() {
    WNDCLASSA found;
    return GetClassInfoA(library(), "tallixVis", &found) != 0;
}

using vishost::className;
using vishost::windowText;

// A hook that makes every creation of a "tallixVis" window fail.
LRESULT CALLBACK refuseVisWindow(int code, WPARAM wParam, LPARAM lParam) {
    // At HCBT_CREATEWND wParam is the handle of the window being made, and its class can already
    // be read. Returning 1 makes the creation fail; testing the class lets the frame and the
    // message box through.
    if (code == HCBT_CREATEWND && className(reinterpret_cast<HWND>(wParam)) == "tallixVis") return 1;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// onInit where it should succeed: a message box would be a failure, and is
// dismissed so that the case goes on rather than waits.
int startWatched() {
    // Set up before onInit, because a message box runs its own modal loop inside that call and no
    // later line could dismiss it.
    wintest::MessageBoxWatcher watcher;
    const int result = module().onInit(&module());
    const wintest::MessageBoxSeen box = watcher.finish();
    if (box.found) ADD_FAILURE() << "onInit showed \"" << box.text << "\"";
    return result;
}

// A successful start-up, checked; returns the visualization window.
HWND startAndCheck(const wintest::TestHost& host) {
    // The host keeps counting over several runs, so the checks compare with the counts at the
    // start. In a second run one frame is already listed and two are expected.
    const std::size_t framesBefore = host.framesMade().size();
    const std::size_t requestsBefore = host.visWindowRequests().size();
    EXPECT_EQ(startWatched(), 0);
    const tallix::PluginState& state = pluginState();
    HWND vis = state.visWindow;
    // The checks below need a live window. ADD_FAILURE with a return is used because the ASSERT
    // macros work only in functions that return void.
    if (!IsWindow(vis)) {
        ADD_FAILURE() << "IsWindow(vis)";
        return nullptr;
    }

    EXPECT_EQ(host.framesMade().size(), framesBefore + 1);
    HWND frame = host.framesMade().back();
    EXPECT_EQ(state.frameState.frameWindow, frame);
    EXPECT_EQ(windowText(frame), std::string("My Module"));
    EXPECT_TRUE(IsWindowVisible(frame));
    EXPECT_EQ(GetParent(vis), frame);
    EXPECT_EQ(className(vis), std::string("tallixVis"));
    // 0x56000000 is WS_CHILD, WS_VISIBLE, WS_CLIPSIBLINGS and WS_CLIPCHILDREN (0x40, 0x10, 0x04
    // and 0x02 in the top byte). The low 16 bits belong to the window class and are masked out.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(vis, GWL_STYLE)) & 0xffff0000u, 0x56000000u);
    // WS_EX_NOPARENTNOTIFY may be set or not; no other extended style may be.
    EXPECT_EQ(GetWindowLongA(vis, GWL_EXSTYLE) & ~WS_EX_NOPARENTNOTIFY, 0);
    RECT placed;
    GetWindowRect(vis, &placed);
    // GetWindowRect answers in screen coordinates. Mapping both corners into the frame's client
    // area makes the expected 100, 100 independent of where the frame stands on the screen.
    MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 100);
    EXPECT_EQ(placed.top, 100);
    EXPECT_EQ(placed.right - placed.left, 350);
    EXPECT_EQ(placed.bottom - placed.top, 180);
    // The window carries its module's address in its user data. A LONG has 32 bits, so this cast
    // needs a 32-bit build.
    EXPECT_EQ(GetWindowLongA(vis, GWL_USERDATA), reinterpret_cast<LONG>(&module()));
    EXPECT_EQ(host.visWindowRequests().size(), requestsBefore + 1);
    // A failed EXPECT does not end the function, so the count is tested again before back() is
    // read.
    if (host.visWindowRequests().size() == requestsBefore + 1) {
        EXPECT_EQ(host.visWindowRequests().back(), reinterpret_cast<WPARAM>(vis));
    }

    EXPECT_EQ(GetObjectType(state.back.backDC), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(GetObjectType(state.back.backBitmap), static_cast<DWORD>(OBJ_BITMAP));
    // The bitmap must also be selected into the memory DC, or drawing through the DC would not
    // reach it.
    EXPECT_EQ(GetCurrentObject(state.back.backDC, OBJ_BITMAP), static_cast<HGDIOBJ>(state.back.backBitmap));
    BITMAP bitmap{};
    GetObjectA(state.back.backBitmap, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 350);
    EXPECT_EQ(bitmap.bmHeight, 180);
    EXPECT_TRUE(state.colorBuffer != nullptr);
    return vis;
}

// onQuit, checked: nothing is left behind.
void stopAndCheck(const wintest::TestHost& host, HWND vis) {
    const tallix::PluginState& state = pluginState();
    // Copied before onQuit, since state refers to the plug-in's live state and the checks
    // afterwards need the old handles.
    const HDC backDC = state.back.backDC;
    const HBITMAP backBitmap = state.back.backBitmap;
    HWND frame = host.framesMade().back();
    const std::size_t requestsBefore = host.visWindowRequests().size();

    module().onQuit(&module());

    EXPECT_EQ(host.visWindowRequests().size(), requestsBefore + 1);
    if (host.visWindowRequests().size() == requestsBefore + 1) {
        // A request with 0 in place of a window handle tells the host that the window is gone.
        EXPECT_EQ(host.visWindowRequests().back(), 0u);
    }
    EXPECT_TRUE(!IsWindow(vis));
    EXPECT_TRUE(!IsWindow(frame));
    EXPECT_TRUE(!classRegistered());
    // GetObjectType gives 0 for a handle that names no GDI object, so 0 here means that the DC and
    // the bitmap were deleted.
    EXPECT_EQ(GetObjectType(backDC), 0u);
    EXPECT_EQ(GetObjectType(backBitmap), 0u);
    EXPECT_TRUE(state.colorBuffer == nullptr);
    // The window's WM_DESTROY asks this thread's loop to end, with code 0.
    EXPECT_EQ(wintest::pumpMessages(), 0);
}

// First of the cases, so that in a run of them all it still sees the orbit
// angles as loaded. They are kept across onQuit and a later onInit: the
// second frame after load shows the second reference frame, with a restart
// in between. The reference checksums are those of max-3.u8's frames 1 and 2
// (the input: the folder of checksums.txt).
TEST(Window, orbit_carries_on_across_a_restart) {
    std::vector<std::string> expected;
    for (const GoldenFrame& row : readGoldenChecksums(wintest::argument(0) + "/checksums.txt"))
        if (row.waveform == "max-3.u8" && expected.size() < 2) expected.push_back(row.checksum);
    // With fewer than two rows the loop below would check too little and still pass.
    ASSERT_EQ(expected.size(), 2u);
    wintest::TestHost host;
    host.attach(module(), library());
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 576; ++j) module().waveform[c][j] = j % 2 == 0 ? 0 : 255;
    std::ostream* log = tallix::traceLog();
    tallix::setTraceLog(nullptr);
    for (const std::string& checksum : expected) {
        SCOPED_TRACE("frame with checksum " + checksum);
        ASSERT_TRUE(startWatched() == 0);
        EXPECT_EQ(module().onRender(&module()), 0);
        // Taken before onQuit, which releases the colour buffer.
        EXPECT_EQ(pictureChecksum(pluginState().colorBuffer.get()), checksum);
        module().onQuit(&module());
        // Takes the quit message left by the window's destruction off the queue, so that the next
        // start does not meet it.
        wintest::pumpMessages();
    }
    tallix::setTraceLog(log);
}

// Both runs share one process and one host, so a window class, frame or quit message left over
// from the first would show in the second.
TEST(Window, start_and_stop_twice) {
    wintest::TestHost host;
    host.attach(module(), library());
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        HWND vis = startAndCheck(host);
        ASSERT_TRUE(vis != nullptr);
        module().onRender(&module());
        wintest::pumpMessages();
        stopAndCheck(host, vis);
    }
}

// A start-up that fails shows its reason, returns 1 and leaves nothing made;
// the next one succeeds.
TEST(Window, start_up_failures) {
    // One way for onInit to fail: arrange brings it about before the call and tidy undoes it
    // afterwards. A host that does not answer makes no frame; in the other cases one frame exists
    // by the time of the failure.
    struct Failure {
        const char* name;
        bool hostAnswers505;
        std::function<void()> arrange;
        std::function<void()> tidy;
        const char* message;
    };
    // Static, so that the lambdas can use them without a capture and the hook handle set in
    // arrange is still there in tidy.
    static WNDCLASSA squatter{};
    static HHOOK hook = nullptr;
    const Failure failures[] = {
        {"host without a frame function", false, [] {}, [] {}, "This plugin requires Winamp 5.0+"},
        {"class already registered", true,
         [] {
             // Takes the plug-in's class name under the same instance, so that its own
             // registration is refused as a duplicate.
             squatter.lpfnWndProc = DefWindowProcA;
             squatter.hInstance = library();
             squatter.lpszClassName = "tallixVis";
             RegisterClassA(&squatter);
         },
         [] {
             // The class that was there before is not the plug-in's to remove.
             WNDCLASSA found{};
             EXPECT_TRUE(GetClassInfoA(library(), "tallixVis", &found));
             EXPECT_TRUE(found.lpfnWndProc == DefWindowProcA);
             UnregisterClassA("tallixVis", library());
         },
         "Error registering window class"},
        {"window creation refused", true,
         [] {
             // Bound to this thread, on which onInit makes its windows; a hook on a thread of the
             // same process needs no module handle.
             hook = SetWindowsHookExA(WH_CBT, refuseVisWindow, nullptr, GetCurrentThreadId());
         },
         [] {
             // Removed first, or the start-up that follows would be refused too. The class check
             // comes with no UnregisterClassA here, so onInit itself must have removed the class.
             UnhookWindowsHookEx(hook);
             EXPECT_TRUE(!classRegistered());
         },
         "Error creating window"},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.name);
        wintest::TestHost host(failure.hostAnswers505);
        host.attach(module(), library());
        failure.arrange();

        // startWatched would not do here, as it reports a message box as a failure.
        wintest::MessageBoxWatcher watcher;
        const int result = module().onInit(&module());
        const wintest::MessageBoxSeen box = watcher.finish();

        EXPECT_EQ(result, 1);
        EXPECT_TRUE(box.found);
        EXPECT_EQ(box.owner, host.window());
        EXPECT_EQ(box.caption, std::string("blah"));
        EXPECT_EQ(box.text, std::string(failure.message));
        EXPECT_EQ(box.buttons.size(), 1u);
        if (!box.buttons.empty()) {
            EXPECT_EQ(box.buttons[0], std::string("OK"));
        }
        EXPECT_TRUE(!box.icon);
        failure.tidy();
        // Checked only after tidy, because in the second case the class present until then is the
        // test's own.
        EXPECT_TRUE(!classRegistered());
        EXPECT_TRUE(host.framesMade().size() == (failure.hostAnswers505 ? 1u : 0u));
        for (HWND frame : host.framesMade()) EXPECT_TRUE(!IsWindow(frame));
        EXPECT_TRUE(host.visWindowRequests().empty());
        EXPECT_TRUE(pluginState().colorBuffer == nullptr);
        wintest::pumpMessages();

        // The first failure lies in the host itself, so the retry needs a new one, made with the
        // default arguments.
        wintest::TestHost working;
        working.attach(module(), library());
        HWND vis = startAndCheck(working);
        if (vis != nullptr) stopAndCheck(working, vis);
    }
}

// Key-down and key-up messages pass to the host's window with their parameters unchanged; the
// character and Alt-key messages tried here do not.
TEST(Window, keys_reach_the_host_window) {
    wintest::TestHost host;
    host.attach(module(), library());
    ASSERT_TRUE(startWatched() == 0);
    HWND vis = pluginState().visWindow;
    // Clears what the start-up left in the queue, so that the counts below change through the keys
    // alone.
    wintest::pumpMessages();

    struct Key {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool forwarded;
    };
    // lParam is made up as Windows does it: repeat count in the low word, scan code above it.
    // 0xc02c0001 adds bits 30 and 31, which mark a release, and needs the cast because it exceeds
    // a signed 32-bit value.
    const Key keys[] = {
        {WM_KEYDOWN, 'Z', 0x002c0001, true},
        {WM_KEYUP, 'Z', static_cast<LPARAM>(0xc02c0001), true},
        {WM_KEYDOWN, VK_ESCAPE, 0x00010001, true},
        {WM_KEYDOWN, VK_RIGHT, 0x414d0001, true},  // extended key, repeated
        {WM_CHAR, 'z', 0x002c0001, false},
        {WM_SYSKEYDOWN, VK_MENU, 0x20380001, false},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE("message " + std::to_string(key.message) + ", key " + std::to_string(key.wParam));
        const std::size_t before = host.received().size();
        // SendMessageA returns after the window procedure has run, so a key passed on by a direct
        // send would already be counted in the next check.
        SendMessageA(vis, key.message, key.wParam, key.lParam);
        // Posted, not sent: the host sees it only from its queue.
        EXPECT_EQ(host.received().size(), before);
        wintest::pumpMessages();
        std::size_t expected = before;
        if (key.forwarded) ++expected;
        EXPECT_EQ(host.received().size(), expected);
        // After a missed forward, back() would be an earlier key's message, or there would be none
        // to read.
        if (key.forwarded && host.received().size() == expected) {
            const wintest::ReceivedMessage& got = host.received().back();
            EXPECT_EQ(got.message, key.message);
            EXPECT_EQ(got.wParam, key.wParam);
            EXPECT_EQ(got.lParam, key.lParam);
        }
    }
    module().onQuit(&module());
    wintest::pumpMessages();
}

TEST(Window, enlarged_window_is_white_beyond_the_picture) {
    wintest::TestHost host;
    host.attach(module(), library());
    ASSERT_TRUE(startWatched() == 0);
    HWND vis = pluginState().visWindow;
    std::memset(module().waveform, 0x80, sizeof module().waveform);
    module().onRender(&module());
    wintest::pumpMessages();
    HDC backDC = pluginState().back.backDC;

    constexpr int kWidth = 450;
    constexpr int kHeight = 260;
    // The window has no border, so its client area gets the full 450 x 260, as checked next.
    // SWP_NOMOVE makes the two zeros for the position count for nothing.
    SetWindowPos(vis, nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER);
    RECT client;
    GetClientRect(vis, &client);
    EXPECT_EQ(client.right, kWidth);
    EXPECT_EQ(client.bottom, kHeight);
    // The whole window is marked for painting, not just the newly uncovered part, and UpdateWindow
    // paints it at once, so the pixels are in place before they are read.
    InvalidateRect(vis, nullptr, FALSE);
    UpdateWindow(vis);

    HDC dc = GetDC(vis);
    // The picture covers x 0 to 349 and y 0 to 179, so 350 and 180 are the first white column and
    // row. The points try the strip to the right, the strip below and the corner where they meet.
    const POINT white[] = {{350, 0},   {kWidth - 1, 0},   {400, 100},        {350, 179},
                           {0, 180},   {0, kHeight - 1},  {200, 220},        {349, 180},
                           {350, 180}, {kWidth - 1, kHeight - 1}};
    for (const POINT& p : white) {
        SCOPED_TRACE("white at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
        EXPECT_EQ(GetPixel(dc, p.x, p.y), RGB(255, 255, 255));
    }
    // The picture itself stays where it was, unstretched.
    const POINT picture[] = {{0, 0}, {175, 90}, {349, 0}, {0, 179}, {349, 179}, {120, 60}};
    // Corners and inner points, compared with the back buffer at the same place. Stretched to 450
    // x 260, the window's (349, 179) would show the picture's pixel near (271, 124) instead.
    for (const POINT& p : picture) {
        SCOPED_TRACE("picture at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
        EXPECT_EQ(GetPixel(dc, p.x, p.y), GetPixel(backDC, p.x, p.y));
    }
    // The core's transparent sphere fills the centre: not white.
    EXPECT_TRUE(GetPixel(dc, 175, 90) != RGB(255, 255, 255));
    ReleaseDC(vis, dc);
    module().onQuit(&module());
    wintest::pumpMessages();
}

}  // namespace
