// A window that guards itself the way the player does. When another instance answers, it prints
// "other" and ends with 0. Otherwise it shows its window, prints "window 0x<id>" once the event loop is
// idle, and "front" each time another instance asked it to the front.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "single_instance.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("single instance test"));
    window.resize(160, 120);
    kestrel::SingleInstanceGuard guard(QStringLiteral("kestrel"), true);
    if (guard.Check(&window) == 1) {
        std::printf("other\n");
        return 0;
    }
    QObject::connect(&guard, &kestrel::SingleInstanceGuard::frontRequested, [] {
        std::printf("front\n");
        std::fflush(stdout);
    });
    window.show();
    QTimer::singleShot(0, &window, [&window] {
        std::printf("window 0x%llx\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
