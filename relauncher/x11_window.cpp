/*
 * Implements the watched window over an xcb connection that each X11Window owns and disconnects on
 * destruction. Open connects and calls start, which interns the atoms, finds the client window
 * below any frame, selects events and records whether the client lists the ping protocol; the
 * later calls all use client_ and the atoms set there. sendPing and checkExists only queue
 * requests, and wait drains the resulting events and errors through take. owner and hide make
 * their own blocking round trips.
 */
#include "x11_window.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb_icccm.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kestrel::relauncher {

namespace {

// xcb replies and events are malloc'd, so Reply frees them with free on every early return.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Deep enough for any window manager's frame nesting, shallow enough to bound a hostile tree.
constexpr int kClientSearchDepth = 8;

// Returns empty when gethostname fails; the zeroed buffer and the size minus one keep a truncated
// name terminated.
std::string ThisHost() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

X11Window::X11Window(xcb_connection_t* connection) : connection_(connection) {}

X11Window::~X11Window() = default;

std::unique_ptr<X11Window> X11Window::Open(std::uint32_t window, std::string& error) {
    // xcb_connect returns a connection in an error state instead of null, so failure is read from
    // that state.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        const char* display = std::getenv("DISPLAY");
        error = std::string("cannot open display ") + (display && *display ? display : "(DISPLAY not set)");
        return nullptr;
    }
    std::unique_ptr<X11Window> watched(new X11Window(connection));
    watched->start(window);
    return watched;
}

xcb_atom_t X11Window::intern(const char* name) {
    xcb_connection_t* c = connection_.get();
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    // only_if_exists is 0, so the server creates a missing atom; a failed round trip yields
    // XCB_ATOM_NONE.
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool X11Window::hasProperty(xcb_window_t window, xcb_atom_t property) {
    xcb_connection_t* c = connection_.get();
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    // A zero-length read is enough to test presence, because an absent property comes back with
    // type None.
    return reply && reply->type != XCB_ATOM_NONE;
}

// A window manager reparents the client into a frame; the client is the window below carrying WM_STATE,
// searched breadth first so the shallowest one wins.
xcb_window_t X11Window::findClient(xcb_window_t window, int depth) {
    if (hasProperty(window, wmState_)) return window;
    // At depth zero only window itself is tested, so a depth of 8 reaches windows eight levels
    // down.
    if (depth == 0) return XCB_WINDOW_NONE;
    xcb_connection_t* c = connection_.get();
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // All direct children are tested before any recursion, so a client one level down beats every
    // deeper one.
    for (int i = 0; i < count; ++i)
        if (hasProperty(children[i], wmState_)) return children[i];
    for (int i = 0; i < count; ++i)
        if (xcb_window_t found = findClient(children[i], depth - 1)) return found;
    return XCB_WINDOW_NONE;
}

void X11Window::start(std::uint32_t window) {
    xcb_connection_t* c = connection_.get();
    wmState_ = intern("WM_STATE");
    wmProtocols_ = intern("WM_PROTOCOLS");
    netWmPing_ = intern("_NET_WM_PING");
    netWmPid_ = intern("_NET_WM_PID");

    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    // If the geometry query fails, every flag stays false and client_ stays 0.
    if (!geometry) return;
    root_ = geometry->root;
    if (window == root_) {
        isRoot_ = true;
        return;
    }
    const xcb_window_t client = findClient(window, kClientSearchDepth);
    // With no WM_STATE window found, the given window itself is watched.
    client_ = client ? client : window;

    // Ping answers go to the root window; clients send them with differing masks (Qt uses StructureNotify,
    // others SubstructureNotify), so both are selected. SubstructureRedirect belongs to the window manager.
    const std::uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Unchecked: any error about the root arrives later as an event, and take ignores it because
    // it does not name client_.
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &rootMask);
    const std::uint32_t clientMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Checked, so a window destroyed since the lookup counts as gone before any DestroyNotify could come.
    if (xcb_generic_error_t* e = xcb_request_check(
            c, xcb_change_window_attributes_checked(c, client_, XCB_CW_EVENT_MASK, &clientMask))) {
        std::free(e);
        return;
    }
    existsAtStart_ = true;

    xcb_icccm_get_wm_protocols_reply_t protocols;
    // Only a client listing _NET_WM_PING in WM_PROTOCOLS is pinged; the others get existence
    // checks.
    if (xcb_icccm_get_wm_protocols_reply(c, xcb_icccm_get_wm_protocols(c, client_, wmProtocols_), &protocols,
                                         nullptr)) {
        for (std::uint32_t i = 0; i < protocols.atoms_len; ++i)
            if (protocols.atoms[i] == netWmPing_) answersPing_ = true;
        xcb_icccm_get_wm_protocols_reply_wipe(&protocols);
    }
}

void X11Window::sendPing() {
    // The ping carries the protocol atom, a timestamp and then the window, and take matches the
    // answer on the first and third words.
    xcb_client_message_event_t ping{};
    ping.response_type = XCB_CLIENT_MESSAGE;
    ping.format = 32;
    ping.window = client_;
    ping.type = wmProtocols_;
    ping.data.data32[0] = netWmPing_;
    ping.data.data32[1] = XCB_CURRENT_TIME;
    ping.data.data32[2] = client_;
    // With no propagation and an empty event mask, the event goes to the client that created the
    // window.
    xcb_send_event(connection_.get(), 0, client_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&ping));
    xcb_flush(connection_.get());
}

void X11Window::checkExists() {
    // Any request naming the window will do; its BadWindow error arrives as an event.
    const std::uint32_t clientMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_.get(), client_, XCB_CW_EVENT_MASK, &clientMask);
    xcb_flush(connection_.get());
}

void X11Window::take(xcb_generic_event_t* event, DisplayNews& news) {
    // The top bit marks events sent with SendEvent, which is how a ping answer arrives, so it is
    // masked off; type 0 is an error.
    switch (event->response_type & 0x7F) {
        case 0: {
            const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
            // Only BadWindow on client_ counts; errors on other resources, the root among them,
            // are ignored.
            if (error->error_code == XCB_WINDOW && error->resource_id == client_) news.gone = true;
            break;
        }
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == client_)
                news.gone = true;
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // The answer is the ping echoed to the root, so it is matched on format, type,
            // protocol and the window in the third word.
            if (message->format == 32 && message->type == wmProtocols_ &&
                message->data.data32[0] == netWmPing_ && message->data.data32[2] == client_)
                news.answered = true;
            break;
        }
        default:
            break;
    }
}

DisplayNews X11Window::wait(std::uint32_t timeoutMs) {
    xcb_connection_t* c = connection_.get();
    DisplayNews news;
    // One deadline covers the whole call, so events that do not end the wait do not restart the
    // timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Events xcb has already read into its buffer are drained first, since polling the socket
        // alone would not see them.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            take(event, news);
            std::free(event);
        }
        // A lost connection means the display, and the window with it, is gone.
        if (xcb_connection_has_error(c)) news.gone = true;
        if (news.gone || news.answered) return news;
        // Queued requests are flushed before blocking so that the replies or errors they cause can
        // arrive.
        xcb_flush(c);
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return news;
        pollfd entry{xcb_get_file_descriptor(c), POLLIN, 0};
        // A timeout, readiness or EINTR loops back to drain and recompute, and the next pass
        // returns once the deadline has passed; any other poll failure returns what has been
        // gathered.
        if (poll(&entry, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return news;
    }
}

std::optional<std::int64_t> X11Window::pidFromClientIds() {
    xcb_connection_t* c = connection_.get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_res_id);
    if (!extension || !extension->present) return std::nullopt;
    // Client ids arrived with version 1.2 of the extension.
    Reply<xcb_res_query_version_reply_t> version(
        xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
    // Accepts server version 1.2 or newer: 1.2, 1.5 and 2.0 pass, while 1.1 and 0.9 fail.
    if (!version || (version->server_major == 1 && version->server_minor < 2) || version->server_major < 1)
        return std::nullopt;
    // Asks only for the local process id of the client that owns client_.
    const xcb_res_client_id_spec_t spec{client_, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    if (!reply) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
        // A value is used only if it carries the pid mask and has at least one 32-bit word to
        // read.
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
        return static_cast<std::int64_t>(*xcb_res_client_id_value_value(it.data));
    }
    return std::nullopt;
}

std::optional<std::int64_t> X11Window::pidFromProperty() {
    xcb_connection_t* c = connection_.get();
    // _NET_WM_PID is a pid on the client's machine: it names a process here only when that is this host.
    xcb_icccm_get_text_property_reply_t machine;
    if (!xcb_icccm_get_wm_client_machine_reply(c, xcb_icccm_get_wm_client_machine(c, client_), &machine,
                                               nullptr))
        return std::nullopt;
    // The name is copied before the wipe because it points into the reply.
    const std::string host(machine.name, machine.name_len);
    xcb_icccm_get_text_property_reply_wipe(&machine);
    // An empty name never matches, even when gethostname failed and ThisHost is empty too.
    if (host.empty() || host != ThisHost()) return std::nullopt;

    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, client_, netWmPid_, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // Format and length are checked so that exactly one 32-bit CARDINAL is read.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    return static_cast<std::int64_t>(*static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())));
}

std::optional<WindowOwner> X11Window::owner() {
    if (std::optional<std::int64_t> pid = pidFromClientIds()) return WindowOwner{*pid, "client id"};
    if (std::optional<std::int64_t> pid = pidFromProperty()) return WindowOwner{*pid, "_NET_WM_PID"};
    return std::nullopt;
}

void X11Window::hide() {
    xcb_connection_t* c = connection_.get();
    xcb_unmap_window(c, client_);
    // A reply comes only after the server has handled every earlier request, so this round trip
    // completes the unmap; the reply itself is just freed.
    Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace kestrel::relauncher
