// Shared steps of the link tests: answering the link editor and the message boxes while they
// run modally, and reading a link's state.
#pragma once

#include "annotation/AnnotationBorder.h"
#include "annotation/LinkAnnotation.h"
#include "dialogs/LinkAnnotEditDialog.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QReadLocker>
#include <QTimer>

#include <functional>

namespace linktest {

// Calls `answer` with the next link editor that shows, once.
inline void onNextLinkDialog(std::function<void(LinkAnnotEditDialog*)> answer)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<LinkAnnotEditDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            timer->stop();
            timer->deleteLater();
            answer(dialog);
            return;
        }
    });
    timer->start(20);
}

inline void clickButton(QWidget* dialog, const char* name)
{
    if (auto* button = dialog->findChild<QPushButton*>(QLatin1String(name)))
        button->click();
}

// What one message box showed.
struct SeenBox {
    QString kind; // "question" or "tip"
    QStringList labels;
};

// Answers the next message box with the button of that text ("" closes it) and records it;
// `meanwhile` runs while the box shows, before the answer.
inline void answerNextBox(SeenBox* seen, const QString& buttonText, std::function<void()> meanwhile = {})
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, seen, buttonText, meanwhile] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            const bool question = qobject_cast<WarningMessageBox*>(widget) != nullptr;
            const bool tip = qobject_cast<TipMessageBox*>(widget) != nullptr;
            if (!question && !tip)
                continue;
            timer->stop();
            timer->deleteLater();
            seen->kind = question ? QStringLiteral("question") : QStringLiteral("tip");
            for (QLabel* label : widget->findChildren<QLabel*>())
                seen->labels << label->text();
            if (meanwhile)
                meanwhile();
            QPushButton* chosen = nullptr;
            for (QPushButton* button : widget->findChildren<QPushButton*>()) {
                if (button->text() == buttonText)
                    chosen = button;
            }
            if (chosen)
                chosen->click();
            else
                widget->close();
            return;
        }
    });
    timer->start(20);
}

// A link's border as the engine keeps it.
struct LinkLook {
    float width = 0;
    int style = 0;
    QVector<int> dashes;
    QColor color;
    int highlightMode = 0;
};

inline LinkLook lookOf(const PageAnnotation::Ptr& annotation)
{
    LinkLook look;
    QReadLocker locker(annotation->lock());
    const auto link = annotation->createLinkAnnotation();
    const auto appearance = link ? link->appearance() : nullptr;
    const auto linkAppearance = appearance ? appearance->asLinkAppearance() : nullptr;
    if (!linkAppearance)
        return look;
    const auto border = linkAppearance->border();
    look.width = border->width();
    look.style = border->style();
    look.dashes = border->dashes();
    look.color = border->color();
    look.highlightMode = linkAppearance->highlightMode();
    return look;
}

} // namespace linktest
