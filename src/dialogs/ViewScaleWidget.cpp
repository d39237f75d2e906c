/*
 * Turns button clicks, chosen presets and typed percentages into signals, and does not change a
 * zoom itself. Chosen and typed values both pass through percentOf and end in scaleNotify. A typed
 * value is also clamped to the preset range and remembered in m_editedValue until the event loop
 * runs again, so that the box's own activation does not report it twice.
 */
#include "dialogs/ViewScaleWidget.h"

#include "view/ZoomControlWidget.h"
#include "widgets/ComboBoxes.h"
#include "widgets/Layouts.h"
#include "widgets/StyledControls.h"

#include <QListView>
#include <QSignalBlocker>
#include <QTimer>
#include <QRegExpValidator>
#include <QStandardItemModel>

namespace {

// Every percent sign is dropped before parsing, so "150%" gives 150. Text without digits, or a
// number too large for int, gives 0.
int percentOf(QString text)
{
    text.remove(QLatin1Char('%'));
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

const QVector<int>& ViewScaleWidget::presets()
{
    static const QVector<int> list{10, 25, 50, 75, 100, 125, 150, 200, 400, 800, 1600, 2400, 3200, 6400};
    return list;
}

ViewScaleWidget::ViewScaleWidget(const QStringList& items, QWidget* parent) : QWidget(parent)
{
    auto* layout = new HBoxLayout(this, 0, 0);

    m_zoomOut = makeIconToolButton(this, QStringLiteral("zoomOut"), tr("缩小"), QSize(40, 40));
    m_comboBox = new ComboBox(this);
    m_comboBox->setObjectName(QStringLiteral("comboBox"));
    m_comboBox->setFixedHeight(26);
    m_comboBox->setEditable(true);
    m_comboBox->setInsertPolicy(QComboBox::NoInsert);
    m_lineEdit = new ZoomLineEdit(m_comboBox);
    m_lineEdit->setAlignment(Qt::AlignCenter);
    // The pattern admits only digits and percent signs; the range is enforced later, in
    // onEditFinished.
    m_lineEdit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9%]+$")), m_lineEdit));
    m_lineEdit->setFocusPolicy(Qt::ClickFocus);
    m_comboBox->setLineEdit(m_lineEdit);
    m_comboBox->setView(new QListView(m_comboBox));
    // This comes after setLineEdit because an editable combo box gives itself a completer, which
    // would extend the digits being typed.
    m_comboBox->setCompleter(nullptr);
    m_comboBox->setMaxVisibleItems(items.size());
    auto* model = new QStandardItemModel(this);
    for (const QString& text : items) {
        auto* item = new QStandardItem(text);
        item->setTextAlignment(Qt::AlignCenter);
        model->appendRow(item);
    }
    m_comboBox->setModel(model);
    m_zoomIn = makeIconToolButton(this, QStringLiteral("zoomIn"), tr("放大"), QSize(40, 40));

    layout->addWidget(m_zoomOut);
    layout->addWidget(m_comboBox);
    layout->addWidget(m_zoomIn);

    connect(m_zoomOut, &ToolButton::clicked, this, &ViewScaleWidget::zoomOutNotify);
    connect(m_zoomIn, &ToolButton::clicked, this, &ViewScaleWidget::zoomInNotify);
    connect(m_comboBox, QOverload<int>::of(&QComboBox::activated), this, &ViewScaleWidget::onIndexChanged);
    connect(m_lineEdit, &ZoomLineEdit::signalFilishEdit, this, &ViewScaleWidget::onEditFinished);
}

ViewScaleWidget::~ViewScaleWidget() = default;

void ViewScaleWidget::setScale(int percent)
{
    // Only %1 is a placeholder; the second percent sign stays, so 100 becomes "100%".
    const QString text = QStringLiteral("%1%").arg(percent);
    m_lineEdit->setText(text);
    m_lineEdit->setLastText(text);
}

void ViewScaleWidget::onIndexChanged(int index)
{
    // The index is checked against the 14 presets although the value is parsed from the item's
    // text, so a row beyond them is ignored.
    if (index < 0 || index >= presets().size())
        return;
    const int value = percentOf(m_comboBox->itemText(index));
    // A typed preset is chosen by the box too, right after the edit has reported it.
    if (m_editedValue == value)
        return;
    emit scaleNotify(value);
}

void ViewScaleWidget::onEditFinished()
{
    const int typed = percentOf(m_lineEdit->text());
    // Typing 5 gives 10 and 9999 gives 6400. An empty field parses as 0 and also becomes 10. The
    // field is rewritten only when clamping changed the value.
    const int value = qBound(presets().first(), typed, presets().last());
    if (value != typed)
        setScale(value);
    // The mark is set before the signal goes out, and the zero timer resets it on a later pass of
    // the event loop. Choosing the same preset after that is reported again.
    m_editedValue = value;
    QTimer::singleShot(0, this, [this] { m_editedValue = -1; });
    emit scaleNotify(value);
    // Leaving the field would finish the edit a second time.
    const QSignalBlocker blocker(m_lineEdit);
    m_lineEdit->clearFocus();
}
