/*
 * Builds a question box on MessageBoxBase: two buttons that finish it with No or Yes, and an icon
 * beside the question text. The constructor does all the work, and the caller learns the answer
 * from the box's result.
 */
#include "dialogs/StandardMessageBox.h"

#include "dialogs/DialogResources.h"
#include "widgets/ButtonStyles.h"

#include <QLabel>
#include <QPushButton>

namespace {

// This look belongs to the "no" button alone; the "yes" button takes the shared primary style,
// which sets the default answer apart.
const char* const kNoStyle = "QPushButton { background: transparent; border: 1px solid #E0E0E0; color: #333;; "
                             "font-size: 13px; border-radius: 2px;} QPushButton:hover { background: #F0F0F0; "
                             "border: 1px solid #D6D6D6;}";

} // namespace

StandardMessageBox::StandardMessageBox(const QString& text, QWidget* parent)
    : MessageBoxBase(465, 180, parent)
{
    initDialogResources();
    setTitleText(tr("QuorvelOFD"), Qt::AlignCenter);

    QPushButton* no = addButton(tr("否"), [this] { done(No, true); });
    no->setObjectName(QStringLiteral("no"));
    no->setStyleSheet(QLatin1String(kNoStyle));
    QPushButton* yes = addButton(tr("是"), [this] { done(Yes, true); });
    yes->setObjectName(QStringLiteral("yes"));
    yes->setStyleSheet(ButtonStyles::squarePrimary());
    yes->setDefault(true);

    m_icon = new QLabel(this);
    m_icon->setStyleSheet(QStringLiteral("QLabel { image: url(:/MessageBoxes/QuestionIcon.png); }"));
    m_text = new QLabel(this);
    layoutMessageBody(m_icon, m_text, 10);
    // Long questions wrap and grow the label up to 100 pixels.
    m_text->setStyleSheet(QStringLiteral("font-size: 13px; min-height:80px"));
    // Together with the style's min-height of 80px this keeps the text between 80 and 100 pixels
    // high.
    m_text->setMaximumHeight(100);
    m_text->setText(text);
    // The label's size depends on both its style and its text, so it is adjusted after both are
    // set.
    m_text->adjustSize();
    updateGeometry();
}

StandardMessageBox::~StandardMessageBox() = default;
