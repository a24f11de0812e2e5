// The start-up baseline of bench-startup: a Qt application that shows one top-level window of the
// player's default size and waits in its event loop.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bench-startup-window"));
    window.resize(1024, 768);
    window.show();
    return app.exec();
}
