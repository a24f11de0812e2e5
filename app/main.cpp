// kestrel: plays back DVR recordings. kestrel /lib PLUGIN /par PARAMETER
#include <QApplication>

#include "player_app.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrel"));  // also the window class
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    kestrel::PlayerApp app;
    return app.Run(arguments);
}
