/*
 * Strips the page count when editing starts and puts it back afterwards, so "2-4/10" is edited as
 * "2-4".
 */
#include "widgets/ExtractPageLineEdit.h"

void ExtractPageLineEdit::focusInEvent(QFocusEvent* event)
{
    m_lastText = text();
    const int slash = m_lastText.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        setText(m_lastText.left(slash));
    QLineEdit::focusInEvent(event);
}

void ExtractPageLineEdit::focusOutEvent(QFocusEvent* event)
{
    m_lastText = text();
    // An emptied field falls back to "1", shown as "1/5" with 5 pages.
    if (m_lastText.isEmpty())
        m_lastText = tr("1");
    if (!text().contains(QLatin1Char('/')))
        setText(m_lastText + QLatin1Char('/') + QString::number(pageCount));
    QLineEdit::focusOutEvent(event);
}
