// A small Qt window for the relauncher's whole-program tests. Prints "window 0x<id>" once shown, then
// follows its options:
//   --close-after-ms N   closes the window (and ends) after N ms
//   --hang-after-ms N    prints "hanging" and blocks its GUI thread after N ms, so pings go unanswered
//   --no-ping            removes _NET_WM_PING from WM_PROTOCOLS, leaving WM_DELETE_WINDOW
//   --client-machine M   claims to run on host M (WM_CLIENT_MACHINE)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
}

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

void RemovePingProtocol(xcb_connection_t* c, xcb_window_t window) {
    const xcb_atom_t deleteWindow = Intern(c, "WM_DELETE_WINDOW");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Intern(c, "WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1,
                        &deleteWindow);
}

void SetClientMachine(xcb_connection_t* c, xcb_window_t window, const QByteArray& host) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(host.size()), host.constData());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int closeAfterMs = -1;
    int hangAfterMs = -1;
    bool noPing = false;
    QByteArray clientMachine;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--close-after-ms" && i + 1 < args.size())
            closeAfterMs = args[++i].toInt();
        else if (args[i] == "--hang-after-ms" && i + 1 < args.size())
            hangAfterMs = args[++i].toInt();
        else if (args[i] == "--no-ping")
            noPing = true;
        else if (args[i] == "--client-machine" && i + 1 < args.size())
            clientMachine = args[++i].toUtf8();
    }

    QWidget window;
    window.setWindowTitle("relauncher test window");
    window.resize(160, 120);
    window.show();
    QTimer::singleShot(0, &window, [&] {
        const auto id = static_cast<xcb_window_t>(window.winId());
        xcb_connection_t* c = Connection();
        if (c && noPing) RemovePingProtocol(c, id);
        if (c && !clientMachine.isEmpty()) SetClientMachine(c, id, clientMachine);
        if (c) free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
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
