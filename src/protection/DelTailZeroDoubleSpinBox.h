#pragma once

#include <QDoubleSpinBox>
#include <QLineEdit>

// Double spin box that shows its value without trailing zeros and keeps the cursor out of its
// suffix.
class DelTailZeroDoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    // Line edit that knows how long the spin box's suffix is.
    class InnerLineEdit : public QLineEdit {
    public:
        explicit InnerLineEdit(QWidget* parent = nullptr);
        void setSuffixLength(int length);
        int suffixLength() const;

        // Pulls the cursor back before the suffix.
        void keepCursorOutOfSuffix(int position);

    private:
        int m_suffixLength = 0;
    };

    explicit DelTailZeroDoubleSpinBox(QWidget* parent = nullptr);

    // Sets the suffix and tells the line edit its length.
    void setUnitSuffix(const QString& suffix);

    QString textFromValue(double value) const override;

private:
    InnerLineEdit* m_lineEdit = nullptr;
};
