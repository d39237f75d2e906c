#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>

// For timing the start-up (bench/): installed on a window, prints one line and quits the
// application once the window is first exposed.
class QuitOnFirstExpose : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && window && window->isExposed()) {
            std::printf("exposed\n");
            std::fflush(stdout);
            watched->removeEventFilter(this);
            QCoreApplication::quit();
        }
        return false;
    }
};
