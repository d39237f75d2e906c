#pragma once

#include <QLineEdit>

// Page-range field that shows "range/count" while it has no focus and only the range while
// it is edited.
class ExtractPageLineEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

    QString lastText() const { return m_lastText; }
    int pageCount = 1;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString m_lastText;
};
