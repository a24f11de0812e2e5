/*
 * Sets one 32-bit CARDINAL property, named by `name`, on a window through Qt's X11 connection. It
 * interns the atom, replaces any old value and flushes. It returns without effect when there is no
 * X11 application or when interning fails.
 */
#include "x11_tag.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace kestrel {

void SetX11CardinalProperty(QWidget* window, const char* name, uint32_t value) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) return;
    xcb_connection_t* connection = x11->connection();
    // Qt's `winId` creates the native window if it does not yet exist.
    const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (atom == nullptr) return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_flush(connection);
    // The xcb reply is allocated with `malloc`, so it is released with `free`.
    std::free(atom);
}

}  // namespace kestrel
