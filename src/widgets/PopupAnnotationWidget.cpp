/*
 * Shows one annotation's note and writes edits back through the single PopupNoteBinding that the
 * program installs. Loading a note puts its contents both in the text edit and in m_initialText;
 * committing compares the two and writes only when they differ. The binding has to be installed
 * before a note is built, since the constructor reads the annotation at once and a later install
 * does not refill the labels. Commits come from the destructor, from a direct call, or from a
 * sweep over a whole scene.
 */
#include "widgets/PopupAnnotationWidget.h"

#include "document/PdfConversions.h"
#include "widgets/Layouts.h"
#include "widgets/PopupNoteBinding.h"
#include "widgets/StyledControls.h"
#include "widgets/WidgetResources.h"

#include <QDateTime>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QIcon>
#include <QLabel>

namespace {
// The static is made on first use, so install() works however early in the program's start it is
// called.
std::unique_ptr<PopupNoteBinding>& bindingSlot()
{
    static std::unique_ptr<PopupNoteBinding> binding;
    return binding;
}
} // namespace

void PopupNoteBinding::install(std::unique_ptr<PopupNoteBinding> binding)
{
    bindingSlot() = std::move(binding);
}

PopupNoteBinding* PopupNoteBinding::current()
{
    // Null until a binding is installed, so callers check the result before using it.
    return bindingSlot().get();
}

PopupAnnotationWidget::PopupAnnotationWidget(const std::shared_ptr<PageAnnotation>& pageAnnotation,
                                             DocumentDetail* document, QWidget* parent)
    : QWidget(parent), m_document(document)
{
    initWidgetResources();
    m_typeLabel = new QLabel(this);
    m_dateLabel = new QLabel(this);
    m_authorLabel = new QLabel(this);
    m_textEdit = new StyledTextEdit(this);
    // Pasted formatting is dropped on entry, because only plain text is compared and written.
    m_textEdit->setAcceptRichText(false);

    auto* closeButton = new ToolButton(this);
    closeButton->setIcon(QIcon(QStringLiteral(":/Common/CloseButton.png")));
    closeButton->setIconSize(QSize(16, 16));
    closeButton->setObjectName(QStringLiteral("closeBtn"));
    closeButton->setFixedSize(20, 20);

    auto* layout = new VBoxLayout(this, 0, 5);
    layout->setContentsMargins(10, 4, 10, 14);
    auto* header = new HBoxLayout(nullptr, 0, 8);
    header->addWidget(m_typeLabel);
    header->addStretch(1);
    header->addWidget(m_dateLabel);
    header->addWidget(closeButton);
    layout->addLayout(header);
    layout->addWidget(m_authorLabel);
    layout->addWidget(m_textEdit);

    // The button only emits closeNotify; the note neither hides nor deletes itself here.
    connect(closeButton, &QToolButton::clicked, this, &PopupAnnotationWidget::closeNotify, Qt::DirectConnection);
    // Comes after the labels and the edit are made, because it fills them.
    setPageAnnotation(pageAnnotation);
    setFixedSize(440, 200);
}

PopupAnnotationWidget::~PopupAnnotationWidget()
{
    // The child widgets are deleted later, by the base class destructor, so the text edit can
    // still be read here.
    commitText();
}

void PopupAnnotationWidget::commitText()
{
    // Contents are plain text both ways, so a note that was only read writes nothing.
    const QString text = m_textEdit->toPlainText();
    if (text == m_initialText || !m_pageAnnotation)
        return;
    PopupNoteBinding* binding = PopupNoteBinding::current();
    // m_initialText stays as it was, so the edit still counts as unwritten at the next commit.
    if (!binding)
        return;
    binding->writeContents(m_document, m_pageAnnotation, text, m_initialText);
    // The written text is the new base for comparison and undo: "a" edited to "ab", committed,
    // then edited to "abc" gives two commands, a to ab and ab to abc.
    m_initialText = text;
}

void PopupAnnotationWidget::commitAllIn(QGraphicsScene* scene)
{
    if (!scene)
        return;
    // The notes are top-level proxies of the scene, whichever tool opened them.
    for (QGraphicsItem* item : scene->items()) {
        // The type test is what makes the static_cast below valid; proxies that hold some other
        // widget, or none, drop out at the qobject_cast.
        if (item->parentItem() || item->type() != QGraphicsProxyWidget::Type)
            continue;
        if (auto* note = qobject_cast<PopupAnnotationWidget*>(static_cast<QGraphicsProxyWidget*>(item)->widget()))
            note->commitText();
    }
}

QString PopupAnnotationWidget::displayDate(const QString& storedDate)
{
    const QDateTime date = pdfDateToDateTime(storedDate);
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString();
}

void PopupAnnotationWidget::setPageAnnotation(const std::shared_ptr<PageAnnotation>& pageAnnotation)
{
    m_pageAnnotation = pageAnnotation;
    PopupNoteBinding* binding = PopupNoteBinding::current();
    if (!m_pageAnnotation || !binding)
        return;

    const PopupNoteBinding::Fields fields = binding->read(m_pageAnnotation);
    m_typeLabel->setText(fields.typeName);
    // Only the type name is known in this case. In a new note the edit and m_initialText both stay
    // empty, so nothing is written unless the user types.
    if (!fields.typed)
        return;
    m_dateLabel->setText(displayDate(fields.modifiedDate));
    m_authorLabel->setText(fields.author);
    m_initialText = fields.contents;
    m_textEdit->setPlainText(m_initialText);
}
