/*
 * Translates the box's text into a PageSetType and emits it, either through the index slot or when
 * Return is pressed on a non-empty text.
 */
#include "widgets/PageComboBox.h"

#include <QKeyEvent>

PageComboBox::PageComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
}

PageComboBox::~PageComboBox() = default;

PageSetType PageComboBox::pageSetTypeOf(const QString& text)
{
    if (text == tr("偶数页面"))
        return EvenPages;
    if (text == tr("奇数页面"))
        return OddPages;
    if (text == tr("所有页面"))
        return AllPages;
    return CustomPages;
}

void PageComboBox::onCurrentIndexChanged(int)
{
    emit pageSetChanged(pageSetTypeOf(currentText()));
}

void PageComboBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QString text = currentText();
        if (!text.isEmpty())
            emit pageSetChanged(pageSetTypeOf(text));
        // QComboBox doesn't get Return, so its own handling, which can insert the typed text as an
        // item, stays out.
        return;
    }
    QComboBox::keyPressEvent(event);
}
