/*
 * Plays the user and the window manager towards a program's window, over an X connection of its
 * own. find() comes first: it stores the title and the window that matched. The actions other than
 * unhide() then go through shown(), which checks that the stored window is still viewable and
 * otherwise searches again by that title. Requests are buffered by Xlib, so the actions flush
 * before they return.
 */
#include "x_client.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace tallix::test {

namespace {

// The tree is read while the program under test makes and destroys windows
// (SDL opens and drops windows of its own as it starts): a window gone
// between the listing and the question is skipped, not a fatal X error.
int ignoreVanishedWindows(Display*, XErrorEvent* error) {
    // The call that hit the vanished window reports failure through its own return value, which
    // the callers here test. Other X errors end the test process.
    if (error->error_code == BadWindow) return 0;
    char text[256];
    XGetErrorText(error->display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s\n", text);
    std::abort();
}

// Searches depth first, a window before its children, and returns 0 when nothing matches. The
// title need only be a prefix: "abc" finds a window named "abc - def".
Window findNamed(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        // The title names what is shown after the program's name.
        const bool match = std::strncmp(name, title.c_str(), title.size()) == 0;
        XFree(name);
        if (match) return window;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    // Fails if the window vanished after it was listed; its branch then counts as holding no
    // match.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) found = findNamed(display, children[i], title);
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
    // The handler is process-wide, so it also serves other X connections in this process.
    XSetErrorHandler(ignoreVanishedWindows);
}

XClient::~XClient() { XCloseDisplay(display_); }

// SDL may make a window anew as its renderer starts (for another visual):
// the window sought is the one shown now, looked up again whenever the one
// found before has gone.
bool XClient::find(const std::string& title) {
    // shown() passes title_ itself as the argument, so this may be a harmless self-assignment.
    title_ = title;
    window_ = 0;
    // Tries for about 5 seconds: 250 rounds with 20 ms between them.
    for (int i = 0; i < 250; ++i) {
        const Window found = findNamed(display_, DefaultRootWindow(display_), title);
        XWindowAttributes attributes;
        // The window can vanish after the search, hence the status check. IsViewable also requires
        // that its ancestors are mapped.
        if (found != 0 && XGetWindowAttributes(display_, found, &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            window_ = found;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool XClient::shown() {
    XWindowAttributes attributes;
    if (window_ != 0 && XGetWindowAttributes(display_, window_, &attributes) != 0 &&
        attributes.map_state == IsViewable) {
        return true;
    }
    // An unmapped window ends up here too, so the call can block for the full search time and
    // leave window_ at 0.
    return find(title_);
}

void XClient::key(const std::string& keysym) {
    if (!shown()) return;
    // Takes X keysym names such as "Escape". Only the keycode is sent and the modifier state stays
    // zero, so "A" arrives as the plain key, without Shift.
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str()));
    for (const int type : {KeyPress, KeyRelease}) {
        XEvent event{};
        event.xkey.type = type;
        event.xkey.display = display_;
        event.xkey.window = window_;
        event.xkey.root = DefaultRootWindow(display_);
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.keycode = code;
        // The mask has to fit the event type, as the server delivers to clients that selected it;
        // True lets the event pass up to ancestors if none did on this window.
        XSendEvent(display_, window_, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XFlush(display_);
}

// Asks the program to close its window, as a window manager does, so that it can run its own
// shutdown instead of losing the window.
void XClient::close() {
    if (!shown()) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty mask the event goes to the client that created the window, whatever events it
    // selected.
    XSendEvent(display_, window_, False, NoEventMask, &event);
    XFlush(display_);
}

}  // namespace tallix::test

namespace tallix::test {

void XClient::hide() {
    if (!shown()) return;
    XUnmapWindow(display_, window_);
    XFlush(display_);
}

// Does not use shown(): a hidden window is not viewable, so the search would run out and clear
// window_. For the same reason, call it straight after hide(), before other actions.
void XClient::unhide() {
    if (window_ == 0) return;
    XMapWindow(display_, window_);
    XFlush(display_);
}

}  // namespace tallix::test

namespace tallix::test {

std::array<int, 4> XClient::geometry() {
    if (!shown()) return {0, 0, 0, 0};
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, window_, &attributes);
    int x = 0, y = 0;
    Window child;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the window's own origin is translated to root coordinates.
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

}  // namespace tallix::test

namespace tallix::test {

// The pairs of press and release follow each other without a pause, so a count of 2 can be taken
// as a double click.
void XClient::click(int count) {
    if (!shown()) return;
    for (int i = 0; i < count; ++i) {
        for (const int type : {ButtonPress, ButtonRelease}) {
            XEvent event{};
            event.xbutton.type = type;
            event.xbutton.display = display_;
            event.xbutton.window = window_;
            event.xbutton.root = DefaultRootWindow(display_);
            event.xbutton.time = CurrentTime;
            event.xbutton.same_screen = True;
            event.xbutton.button = Button1;
            event.xbutton.x = 10;
            event.xbutton.y = 10;
            XSendEvent(display_, window_, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        }
        XFlush(display_);
    }
}

}  // namespace tallix::test

namespace tallix::test {

bool XClient::dropFile(const std::string& path) {
    if (!shown()) return false;
    Display* d = display_;
    const auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = atom("XdndSelection"), uriList = atom("text/uri-list");
    // Ownership comes before the messages, because the target's request for the data is sent to
    // the selection's owner.
    XSetSelectionOwner(d, selection, source, CurrentTime);
    const auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(source);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(d, window_, False, NoEventMask, &event);
        XFlush(d);
    };
    // The top byte carries protocol version 5; the clear lowest bit says that the types offered
    // are all in this message, here just one.
    send("XdndEnter", 5L << 24, static_cast<long>(uriList), 0, 0);
    // The point is packed with x in the upper 16 bits and y in the lower, so this is (10, 10).
    send("XdndPosition", 0, (10L << 16) | 10L, CurrentTime, static_cast<long>(atom("XdndActionCopy")));
    send("XdndDrop", 0, CurrentTime, 0, 0);
    // The window asks for the selection: the file's URI.
    const std::string uri = "file://" + path + "\r\n";
    // Then it says it has finished, to this window, which must stay until then.
    bool asked = false, finished = false;
    // Serves events for up to about 5 seconds, emptying the queue in each round before it sleeps.
    for (int i = 0; i < 250 && !finished; ++i) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == ClientMessage && event.xclient.message_type == atom("XdndFinished")) finished = true;
            if (event.type != SelectionRequest) continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            // The data must be on the requestor's property before the SelectionNotify below, which
            // tells it to read there. The reply repeats the request's fields so that the target
            // can match it.
            XChangeProperty(d, request.requestor, request.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uri.data()), static_cast<int>(uri.size()));
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.property = request.property;
            reply.xselection.time = request.time;
            XSendEvent(d, request.requestor, False, NoEventMask, &reply);
            XFlush(d);
            asked = true;
        }
        if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XDestroyWindow(d, source);
    XFlush(d);
    // True once the URI was requested and handed over, even if no XdndFinished came in time.
    return asked;
}

}  // namespace tallix::test
