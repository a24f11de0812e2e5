// A small Qt window for the relauncher's whole-program tests. Prints "window 0x<id>" once shown, then
// follows its options:
//   --close-after-ms N   closes the window (and ends) after N ms
//   --hang-after-ms N    prints "hanging" and blocks its GUI thread after N ms, so pings go unanswered
//   --no-ping            removes _NET_WM_PING from WM_PROTOCOLS, leaving WM_DELETE_WINDOW
#include <xcb/xcb.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
}

void RemovePingProtocol(xcb_window_t window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return;
    xcb_connection_t* c = x11->connection();
    const xcb_atom_t deleteWindow = Intern(c, "WM_DELETE_WINDOW");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Intern(c, "WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1,
                        &deleteWindow);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int closeAfterMs = -1;
    int hangAfterMs = -1;
    bool noPing = false;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--close-after-ms" && i + 1 < args.size()) closeAfterMs = args[++i].toInt();
        else if (args[i] == "--hang-after-ms" && i + 1 < args.size()) hangAfterMs = args[++i].toInt();
        else if (args[i] == "--no-ping") noPing = true;
    }

    QWidget window;
    window.setWindowTitle("relauncher test window");
    window.resize(160, 120);
    window.show();
    QTimer::singleShot(0, &window, [&] {
        const auto id = static_cast<xcb_window_t>(window.winId());
        if (noPing) RemovePingProtocol(id);
        std::printf("window 0x%X\n", id);
        std::fflush(stdout);
    });
    if (closeAfterMs >= 0) QTimer::singleShot(closeAfterMs, &window, [&] { window.close(); });
    if (hangAfterMs >= 0)
        QTimer::singleShot(hangAfterMs, &window, [] {
            std::printf("hanging\n");
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::minutes(10));
        });
    return app.exec();
}
