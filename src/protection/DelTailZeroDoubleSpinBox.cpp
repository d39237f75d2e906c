/*
 * Formats the value with six decimals and strips the zeros, and moves the cursor back whenever it
 * enters the suffix.
 */
#include "protection/DelTailZeroDoubleSpinBox.h"

#include <QRegularExpression>

DelTailZeroDoubleSpinBox::InnerLineEdit::InnerLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

void DelTailZeroDoubleSpinBox::InnerLineEdit::setSuffixLength(int length)
{
    m_suffixLength = length;
}

int DelTailZeroDoubleSpinBox::InnerLineEdit::suffixLength() const
{
    return m_suffixLength;
}

void DelTailZeroDoubleSpinBox::InnerLineEdit::keepCursorOutOfSuffix(int position)
{
    // For "12 mm" with a suffix of 3 the limit is 5 - 3 = 2. Moving the cursor signals again, but
    // then position equals the limit and the chain ends.
    const int limit = text().length() - m_suffixLength;
    if (position > limit)
        setCursorPosition(limit);
}

DelTailZeroDoubleSpinBox::DelTailZeroDoubleSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent)
    , m_lineEdit(new InnerLineEdit(this))
{
    setLineEdit(m_lineEdit);
    connect(m_lineEdit, &QLineEdit::cursorPositionChanged, this,
            [this](int, int position) { m_lineEdit->keepCursorOutOfSuffix(position); });
}

void DelTailZeroDoubleSpinBox::setUnitSuffix(const QString& suffix)
{
    // Calling setSuffix() alone would leave the line edit with the old length.
    setSuffix(suffix);
    m_lineEdit->setSuffixLength(suffix.length());
}

QString DelTailZeroDoubleSpinBox::textFromValue(double value) const
{
    // 1.500000 becomes 1.5 and 10.000000 becomes 10.
    static const QRegularExpression tailZeros(QStringLiteral("(\\.){0,1}0+$"));
    return QStringLiteral("%1").arg(value, 0, 'f', 6).remove(tailZeros);
}
