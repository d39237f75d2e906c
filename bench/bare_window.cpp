// A bare Qt window, the yardstick of the program's start-up: prints one line and quits once the
// window is first exposed, as the program does with LEXVANE_QUIT_ON_FIRST_EXPOSE set.
#include "app/QuitOnFirstExpose.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(960, 700);
    window.createWinId();
    QuitOnFirstExpose filter;
    window.windowHandle()->installEventFilter(&filter);
    window.show();
    return app.exec();
}
