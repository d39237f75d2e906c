/*
 * An editable percentage box whose drop-down holds fixed zooms followed by fit commands. A typed
 * text is checked by ZoomLineEdit, then clamped and sent out by ZoomControlWidget; a picked entry
 * goes out as a percentage or as a mode, depending on its index. In the other direction, setScale
 * shows a zoom coming from outside and keeps signals blocked, so that showing it does not request
 * it again. The entry order, kFirstCommandIndex and kCommandModes have to agree.
 */
#include "view/ZoomControlWidget.h"

#include "view/DisplayController.h"
#include "widgets/ComboBoxes.h"
#include "widgets/Layouts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QRegExp>
#include <QRegExpValidator>

namespace {

// Built once, on the first call, from the same preset list that the index lookups use, so text i
// belongs to preset i.
const QStringList& presetTexts()
{
    static const QStringList texts = [] {
        QStringList list;
        for (int percent : DisplayController::presetScales())
            list << QStringLiteral("%1%").arg(percent);
        return list;
    }();
    return texts;
}

} // namespace

ZoomLineEdit::ZoomLineEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::editingFinished, this, &ZoomLineEdit::onEditingFinished);
}

void ZoomLineEdit::focusInEvent(QFocusEvent* event)
{
    // Remembered so that onEditingFinished can put it back if the edit leaves an unusable text.
    m_lastText = text();
    QLineEdit::focusInEvent(event);
}

// Return ends the edit here: passed on, the combo box would hand it back and finish it twice.
void ZoomLineEdit::keyPressEvent(QKeyEvent* event)
{
    QLineEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}

void ZoomLineEdit::onEditingFinished()
{
    // For example, "125" becomes "125%" and is reported, "125%" is reported as it stands, and
    // "12%5", which the validator lets through, is replaced by the last text without a signal.
    const QString current = text();
    if (QRegExp(QStringLiteral("^[0-9]*$")).exactMatch(current)) {
        m_lastText = current + QLatin1Char('%');
        setText(m_lastText);
        emit signalFilishEdit();
    } else if (QRegExp(QStringLiteral("^[0-9]*%$")).exactMatch(current)) {
        emit signalFilishEdit();
    } else {
        setText(m_lastText);
    }
}

ZoomItemWidget::ZoomItemWidget(QWidget* parent, const QString& text) : QWidget(parent)
{
    setFixedSize(100, 26);
    m_checkLabel = new QLabel(this);
    m_checkLabel->setObjectName(QStringLiteral("IconChecked"));
    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("TextZoomValue"));
    m_textLabel->setText(text);
}

QString ZoomItemWidget::text() const
{
    return m_textLabel->text();
}

void ZoomItemWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_checkLabel->setGeometry(QRect(6, 6, 14, 14));
    m_textLabel->setGeometry(QRect(30, 5, 50, 16));
}

void ZoomItemWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The mark is settled each time the entry is shown, so opening the list again picks up a
    // selection changed in between. Without an item there is no mark.
    m_checkLabel->setVisible(m_item && m_item->isSelected());
}

ZoomListWidget::ZoomListWidget(QWidget* parent) : QListWidget(parent)
{
    initItems();
}

void ZoomListWidget::initItems()
{
    // Presets first, then the commands in the order of kCommandModes: an entry's row is the only
    // link to its meaning. The number of presets must equal kFirstCommandIndex. Items are appended
    // without clearing, so a second call would add them again.
    m_texts = presetTexts();
    m_texts << tr("实际大小") << tr("适合页面") << tr("适合宽度") << tr("适合高度") << tr("适合屏幕");
    for (const QString& text : qAsConst(m_texts)) {
        auto* item = new QListWidgetItem(this);
        item->setSizeHint(QSize(100, 26));
        auto* widget = new ZoomItemWidget(this, text);
        widget->setItem(item);
        setItemWidget(item, widget);
    }
}

ZoomControlWidget::ZoomControlWidget(QWidget* parent) : QWidget(parent)
{
    m_comboBox = new ComboBox(this);
    m_comboBox->setObjectName(QStringLiteral("comboBox"));
    m_comboBox->setFixedSize(90, 26);

    // Needs no parent, as setLineEdit hands the field to the combo box.
    m_lineEdit = new ZoomLineEdit(nullptr);
    m_lineEdit->setAlignment(Qt::AlignCenter);
    m_lineEdit->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("[0-9%]+$"), Qt::CaseSensitive, QRegExp::RegExp), m_lineEdit));
    m_lineEdit->setFocusPolicy(Qt::ClickFocus);
    m_lineEdit->setObjectName(QStringLiteral("ZoomControlLineEdit"));
    m_lineEdit->setFixedWidth(70);
    m_comboBox->setLineEdit(m_lineEdit);

    m_listWidget = new ZoomListWidget(this);
    m_listWidget->setFixedSize(100, 500);
    // The model has to be set before the view: a QListWidget brings its own model, and the combo
    // box must already use that one when it takes the widget as its view.
    m_comboBox->setModel(m_listWidget->model());
    m_comboBox->setView(m_listWidget);
    m_comboBox->setEditable(true);
    m_comboBox->setCompleter(nullptr);
    // A combo box that is full inserts no typed text, so a typed zoom never becomes a new entry.
    // The model must be in place by now for the count to be right.
    m_comboBox->setMaxCount(m_comboBox->count());
    // Chosen before the signals are connected, so the initial entry requests no zoom.
    m_comboBox->setCurrentIndex(5);

    m_layout = new HBoxLayout(this, 0, 0);
    m_layout->addWidget(m_comboBox);

    connect(m_lineEdit, &ZoomLineEdit::signalFilishEdit, this, &ZoomControlWidget::onFinishEdit,
            Qt::UniqueConnection);
    connect(m_comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ZoomControlWidget::onIndexChanged);
}

ZoomControlWidget::~ZoomControlWidget() = default;

namespace {

// The view's zoom modes of the fit commands, in the order of their entries.
const int kCommandModes[] = {1, 4, 2, 3, 5};

} // namespace

int ZoomControlWidget::entryIndex(int mode, int scaleFactor)
{
    // Mode 4 is found at i = 1 and gives entry 15. Mode 1 at 150 % matches no command and falls
    // through to the preset lookup, which gives -1 if 150 is not a preset.
    for (int i = 0; i < int(sizeof(kCommandModes) / sizeof(kCommandModes[0])); ++i) {
        // Mode 1 is also a fixed zoom of the preferences: it is "actual size" only at 100 %.
        if (mode == kCommandModes[i] && (mode != 1 || scaleFactor == 100))
            return kFirstCommandIndex + i;
    }
    return DisplayController::presetScales().indexOf(scaleFactor);
}

void ZoomControlWidget::setScale(int mode, int scaleFactor)
{
    const bool blocked = m_comboBox->blockSignals(true);
    // Changing the index also overwrites the field with the entry's empty text, so setScaleText
    // has to come afterwards.
    m_comboBox->setCurrentIndex(entryIndex(mode, scaleFactor));
    m_comboBox->blockSignals(blocked);
    setScaleText(scaleFactor);
}

void ZoomControlWidget::setScaleText(int scaleFactor)
{
    const bool blocked = m_lineEdit->blockSignals(true);
    const QString text = QStringLiteral("%1%").arg(scaleFactor);
    m_lineEdit->setLastText(text);
    m_lineEdit->setText(text);
    m_lineEdit->blockSignals(blocked);
}

// The combo box has put the entry's own text into the field, which is empty (the entry's text
// lives in its item widget): the field shows the chosen zoom, or the last one until a fit
// command's zoom comes back.
void ZoomControlWidget::onIndexChanged(int index)
{
    const QVector<int>& presets = DisplayController::presetScales();
    if (index < 0)
        return;
    if (index < presets.size()) {
        setScaleText(presets.at(index));
        emit scaleNotify(presets.at(index));
        return;
    }
    const bool blocked = m_lineEdit->blockSignals(true);
    m_lineEdit->setText(m_lineEdit->lastText());
    m_lineEdit->blockSignals(blocked);
    // Entry 16 gives command 2, whose mode is 2, fit width.
    const int command = index - kFirstCommandIndex;
    if (command >= 0 && command < int(sizeof(kCommandModes) / sizeof(kCommandModes[0])))
        emit scaleModeNotify(kCommandModes[command]);
}

void ZoomControlWidget::onFinishEdit()
{
    const QVector<int>& presets = DisplayController::presetScales();
    QString digits = m_lineEdit->text();
    digits.remove(QLatin1Char('%'));
    bool ok = false;
    int value = digits.toInt(&ok, 10);
    // A lone "%" leaves no digits; 0 then falls below the smallest preset and is clamped to it.
    if (!ok)
        value = 0;
    if (value < presets.first()) {
        setScaleText(presets.first());
        emit scaleNotify(presets.first());
    } else if (value > presets.last()) {
        setScaleText(presets.last());
        emit scaleNotify(presets.last());
    } else {
        emit scaleNotify(value);
    }
    m_lineEdit->clearFocus();
}
