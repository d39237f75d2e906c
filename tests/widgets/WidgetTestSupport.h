#pragma once

#include "TestWaits.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// Applies the kit's own style sheet, as the program does at start.
inline void applyWidgetStyleSheet()
{
    QFile file(QStringLiteral(":/QSS/widgets.qss"));
    if (file.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
}

// Runs fn once the modal widget of the given class has appeared (polling), from inside the
// modal loop that the caller is about to start.
template <class T>
void whenModalShown(std::function<void(T*)> fn, int timeoutMs = testwait::kStateTimeout)
{
    auto* timer = new QTimer;
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, fn, waited, timeoutMs] {
        *waited += 10;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* t = qobject_cast<T*>(w)) {
                if (t->isVisible()) {
                    timer->stop();
                    timer->deleteLater();
                    fn(t);
                    return;
                }
            }
        }
        if (*waited > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}
