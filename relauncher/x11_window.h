// The watched window on an X11 display, over xcb: EWMH _NET_WM_PING round trips, destruction, the
// owning process and unmapping.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "watch.h"

namespace kestrel::relauncher {

struct WindowOwner {
    std::int64_t pid = 0;
    const char* source = "";  // how the pid was found, for the log line
};

class X11Window final : public WatchedWindow {
public:
    // Connects to $DISPLAY and starts watching `window`, or the client window below it when it is a window
    // manager's frame. Nothing, with the reason in `error`, when there is no display.
    static std::unique_ptr<X11Window> Open(std::uint32_t window, std::string& error);

    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;
    ~X11Window() override;

    // False when the window was already gone when watching began.
    bool existsAtStart() const { return existsAtStart_; }
    // The root window belongs to no program and is never watched.
    bool isRoot() const { return isRoot_; }
    std::uint32_t id() const { return client_; }

    bool answersPing() const override { return answersPing_; }
    void sendPing() override;
    void checkExists() override;
    DisplayNews wait(std::uint32_t timeoutMs) override;

    // The process that owns the window: the X server's client-id extension where it has one, else
    // _NET_WM_PID when WM_CLIENT_MACHINE names this host.
    std::optional<WindowOwner> owner();
    // Unmaps the window and waits until the server has done so.
    void hide();

private:
    struct ConnectionDeleter {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    explicit X11Window(xcb_connection_t* connection);
    void start(std::uint32_t window);
    xcb_atom_t intern(const char* name);
    bool hasProperty(xcb_window_t window, xcb_atom_t property);
    xcb_window_t findClient(xcb_window_t window, int depth);
    void take(xcb_generic_event_t* event, DisplayNews& news);
    std::optional<std::int64_t> pidFromClientIds();
    std::optional<std::int64_t> pidFromProperty();

    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection_;
    xcb_window_t root_ = 0;
    xcb_window_t client_ = 0;
    bool existsAtStart_ = false;
    bool isRoot_ = false;
    bool answersPing_ = false;
    xcb_atom_t wmState_ = 0;
    xcb_atom_t wmProtocols_ = 0;
    xcb_atom_t netWmPing_ = 0;
    xcb_atom_t netWmPid_ = 0;
};

}  // namespace kestrel::relauncher
