#pragma once

#include <QLayout>
#include <QPushButton>
#include <QString>

// A push button owned by `receiver`, named when a name is given, added to `layout` and, when a
// slot is given, clicking it calls that member of `receiver`.
template <typename Receiver>
QPushButton* createPushButton(const QString& objectName, Receiver* receiver, QLayout* layout,
                              void (Receiver::*slot)() = nullptr)
{
    auto* button = new QPushButton(receiver);
    if (!objectName.isEmpty())
        button->setObjectName(objectName);
    if (layout)
        layout->addWidget(button);
    if (slot)
        QObject::connect(button, &QPushButton::clicked, receiver, slot);
    return button;
}
