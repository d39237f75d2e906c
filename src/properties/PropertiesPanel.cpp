/*
 * Fills a list of fixed-height sections for one annotation and turns edits in them into undo
 * commands. updatePanel checks the annotation, stores it in m_annotation and only then builds the
 * sections, which read that member. An edit goes through buildOnWorker, which creates the command
 * on the document's worker, and returns to pushChange, which pushes or deletes it. m_pushing
 * separates the panel's own pushes from other history moves, while m_settling refuses changes
 * until such a move has run through the worker. The controller at the end keeps a checkable button
 * and the panel's visibility in step.
 */
#include "properties/PropertiesPanel.h"

#include "properties/PropertyRows.h"

#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/DocumentWorker.h"
#include "document/PdfConversions.h"
#include "history/UndoStack.h"
#include "view/PageSpace.h"
#include "widgets/Layouts.h"
#include "widgets/WidgetAnchors.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

using nsKestrum::PdfAutoPtr;

PropertiesPanel::PropertiesPanel(DocumentDetail* document, QWidget* parent) : QWidget(parent), m_document(document)
{
    setObjectName(QStringLiteral("PropertiesPanel"));
    // A QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    m_sectionList = new QListWidget(this);
    m_sectionList->setSelectionMode(QAbstractItemView::NoSelection);
    auto* layout = new VBoxLayout(this, 0, 0);
    layout->addWidget(createHeaderWidget());
    layout->addWidget(m_sectionList);
    // Without a document the sections can still be built, but buildOnWorker and pushChange let no
    // change through.
    if (m_document) {
        connect(m_document, &DocumentDetail::annotationListChanged, this, &PropertiesPanel::onAnnotationsChanged);
        // The index also changes on the panel's own pushes; onHistoryMoved ignores those through
        // m_pushing.
        if (UndoStack* stack = m_document->undoStack().data())
            connect(stack, &QUndoStack::indexChanged, this, &PropertiesPanel::onHistoryMoved);
    }
}

PropertiesPanel::~PropertiesPanel() = default;

// The close button only emits signalClose: the panel does not hide itself, so whoever listens
// decides what closing means.
QWidget* PropertiesPanel::createHeaderWidget()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    header->setFixedHeight(50);
    auto* title = new QLabel(tr("属性"), header);
    title->setObjectName(QStringLiteral("title"));
    title->move(24, 20);
    m_closeButton = new QToolButton(header);
    m_closeButton->setObjectName(QStringLiteral("close"));
    auto* anchors = new WidgetAnchors(header);
    anchors->addAnchor(std::make_unique<WidgetAnchors::TopRightAnchor>(m_closeButton, false, 10, 10));
    connect(m_closeButton, &QToolButton::clicked, this, &PropertiesPanel::signalClose);
    return header;
}

// The order is part of the contract, because typeIndex derives the style number from a pattern's
// position. Inserting a pattern in the middle would renumber those after it.
const QVector<QVector<int>>& PropertiesPanel::dashPatterns()
{
    static const QVector<QVector<int>> kPatterns = {{2, 2}, {3, 3}, {4, 4}, {4, 3, 2, 4}, {4, 3, 1, 6, 3}, {8, 4, 4, 4}};
    return kPatterns;
}

// Matches the whole pattern, length and order included. {4, 3, 2, 4} is found at position 3 and
// gives 4; {5, 5} is not found, so indexOf returns -1 and the result is 0.
int PropertiesPanel::typeIndex(const QVector<int>& dashes)
{
    const int index = dashPatterns().indexOf(dashes);
    return index < 0 ? 0 : index + 1;
}

// A seal is a stamp whose custom value "SignId" reads as a whole number: "12" makes it a seal,
// "12a" does not. A missing annotation, another type or a missing PDF object gives false.
bool PropertiesPanel::isSeal(const std::shared_ptr<PageAnnotation>& annotation)
{
    if (!annotation || annotation->type() != AnnotationType::Stamp)
        return false;
    const auto pageAnnot = annotation->pdfAnnot();
    const PdfAutoPtr<nsKestrum::IPDFAnnot> annot(pageAnnot ? pageAnnot->GetAnnot() : nullptr);
    if (!annot)
        return false;
    const auto key = toPdfByteString(QStringLiteral("SignId"));
    const PdfAutoPtr<nsKestrum::IPDFByteString> value(annot->GetCustomValue(key.get()));
    bool isInteger = false;
    toQString(value).toInt(&isInteger);
    return isInteger;
}

// The old annotation is dropped and the list cleared before any check, so each early return leaves
// an empty panel. Resetting m_annotation first also means that a commitInfo call set off while the
// rows are cleared finds no annotation and does nothing.
void PropertiesPanel::updatePanel(std::shared_ptr<PageAnnotation> annotation)
{
    m_annotation.reset();
    m_sectionList->clear();
    if (!annotation)
        return;
    // The read lock ends with this block; the information and date sections take their own when
    // they read the annotation again.
    std::shared_ptr<Annotation> typed;
    {
        propertyrows::ReadLock locker(annotation);
        typed = annotation->createAnnotation();
    }
    if (!typed || !typed->isPropertiesEditable())
        return;
    const int type = annotation->type();
    const bool seal = isSeal(annotation);
    // Types without sections of their own (Unknown, Bubble, Callout, 21-24, and the text
    // types until they have their class) leave the list empty.
    if (!seal && !hasTypeSections(type))
        return;
    // Must come before the first section is created: the builders take the type and the values
    // from m_annotation, not from a parameter.
    m_annotation = annotation;

    // The heights are fixed by the caller, not measured. A seal's list comes to 50 + 14 + 104 + 14
    // + 112 = 294 pixels, so a section that gains a row needs a larger number here.
    appendSection(createTypeWidget(), 50);
    appendSection(createSpacerWidget(), 14);
    appendSection(createInfoWidget(!seal), 104);
    appendSection(createSpacerWidget(), 14);
    if (seal) {
        // A signature seal shows what it is, never editors that could change it.
        appendSection(createDateWidget(), 112);
    } else {
        appendTypeSections(type);
    }
    // The enabled state stays on the list from one annotation to the next, so it is set in both
    // directions here, not just switched off.
    if (DocumentPermission* permission = m_document ? m_document->permission() : nullptr)
        m_sectionList->setEnabled(permission->isAnnotable());
}

// Creating the item with the list as parent inserts it at the end, which setItemWidget needs; call
// order is therefore display order. The height comes from the hint, and its width of 0 never asks
// for more than the view has.
void PropertiesPanel::appendSection(QWidget* section, int height)
{
    auto* item = new QListWidgetItem(m_sectionList);
    item->setSizeHint(QSize(0, height));
    m_sectionList->setItemWidget(item, section);
}

QWidget* PropertiesPanel::createSpacerWidget()
{
    return new QWidget(this);
}

QWidget* PropertiesPanel::createTitleWidget(const QString& text)
{
    auto* section = new QWidget(this);
    auto* layout = new HBoxLayout(section, 0, QMargins(26, 0, 16, 0));
    auto* label = new QLabel(text, section);
    label->setObjectName(QStringLiteral("apTitle"));
    layout->addWidget(label);
    return section;
}

// Column 0 takes the spare width, which pushes the controls in the later columns to the right
// edge.
QGridLayout* PropertiesPanel::createGridLayout(QWidget* section)
{
    auto* layout = new GridLayout(section, 8, 8);
    layout->setContentsMargins(26, 0, 16, 0);
    layout->setColumnStretch(0, 1);
    return layout;
}

QWidget* PropertiesPanel::createTypeWidget()
{
    auto* section = new QWidget(this);
    auto* layout = new HBoxLayout(section, 0, QMargins(26, 0, 16, 0));
    auto* title = new QLabel(tr("类型"), section);
    title->setObjectName(QStringLiteral("typeTitle"));
    layout->addWidget(title);
    if (m_annotation)
        layout->addWidget(new QLabel(Annotation::typeName(m_annotation->type()), section));
    return section;
}

// Always returns a section of the same shape. Without a valid description the edits stay empty and
// unconnected; with editable false they show their text but are read-only and unconnected, so
// neither case can reach commitInfo.
QWidget* PropertiesPanel::createInfoWidget(bool editable)
{
    auto* section = new QWidget(this);
    auto* layout = new GridLayout(section, 0, 8);
    layout->setContentsMargins(26, 0, 16, 0);
    auto* title = new QLabel(tr("信息"), section);
    title->setObjectName(QStringLiteral("infoTitle"));
    layout->addWidget(title, 0, 0);
    auto* authorEdit = new LineEdit(section);
    auto* subjectEdit = new LineEdit(section);
    authorEdit->setObjectName(QStringLiteral("author"));
    subjectEdit->setObjectName(QStringLiteral("subject"));
    authorEdit->setFixedSize(130, 32);
    subjectEdit->setFixedSize(130, 32);
    layout->addWidget(new QLabel(tr("作者"), section), 1, 0);
    layout->addWidget(authorEdit, 1, 1);
    layout->addWidget(new QLabel(tr("主题"), section), 2, 0);
    layout->addWidget(subjectEdit, 2, 1);

    std::shared_ptr<AnnotationMarkupDescription> description;
    {
        propertyrows::ReadLock locker(m_annotation);
        const auto typed = m_annotation ? m_annotation->createAnnotation() : nullptr;
        description = typed ? typed->markupDescription() : nullptr;
        if (!description || !description->isValid())
            return section;
        authorEdit->setText(description->author());
        subjectEdit->setText(description->subject());
    }
    // These are the values the first edit's undo step goes back to; commitInfo moves them on with
    // each edit.
    m_lastAuthor = authorEdit->text();
    m_lastSubject = subjectEdit->text();
    if (!editable) {
        authorEdit->setReadOnly(true);
        subjectEdit->setReadOnly(true);
        return section;
    }
    connect(authorEdit, &QLineEdit::editingFinished, this, [this, authorEdit] { commitInfo(true, authorEdit->text()); });
    connect(subjectEdit, &QLineEdit::editingFinished, this,
            [this, subjectEdit] { commitInfo(false, subjectEdit->text()); });
    return section;
}

// Turns a finished edit of the author (true) or the subject (false) into an undo command with one
// closure for the new value and one for the old. Without an annotation or a valid description
// nothing changes, not even the remembered value.
void PropertiesPanel::commitInfo(bool author, const QString& text)
{
    const std::shared_ptr<PageAnnotation> annotation = m_annotation;
    if (!annotation)
        return;
    std::shared_ptr<AnnotationMarkupDescription> description;
    {
        propertyrows::ReadLock locker(annotation);
        const auto typed = annotation->createAnnotation();
        description = typed ? typed->markupDescription() : nullptr;
    }
    if (!description || !description->isValid())
        return;
    // The remembered text advances at once, not when the command is pushed. Editing "A" to "B" and
    // then to "C" gives a second command that goes back to "B", even if the first is still being
    // built.
    QString& last = author ? m_lastAuthor : m_lastSubject;
    const QString oldText = last;
    last = text;
    // Each closure holds the annotation and its description by shared pointer, so both live as
    // long as the command, even after the panel has moved on. The write lock is taken when the
    // closure runs, not here.
    auto apply = [annotation, description, author](const QString& value) {
        return [annotation, description, author, value] {
            propertyrows::WriteLock locker(annotation);
            if (author)
                description->setAuthor(value);
            else
                description->setSubject(value);
        };
    };
    // A local copy keeps the panel itself out of the factory, which runs on the worker and may
    // outlive it. The last argument asks for a page fetch for an author change but not for a
    // subject change.
    DocumentDetail* document = m_document;
    buildOnWorker([=]() { return propertyrows::selectingCommand(document, annotation, apply(text), apply(oldText)); },
                  annotation, author);
}

QWidget* PropertiesPanel::createDateWidget()
{
    auto* section = new QWidget(this);
    auto* layout = new GridLayout(section, 0, 0);
    layout->setContentsMargins(26, 0, 16, 0);
    auto* title = new QLabel(tr("日期"), section);
    title->setObjectName(QStringLiteral("dateTitle"));
    title->setFixedWidth(60);
    layout->addWidget(title, 0, 0);
    auto* created = new QLabel(section);
    auto* modified = new QLabel(section);
    layout->addWidget(new QLabel(tr("创建"), section), 1, 0);
    layout->addWidget(created, 1, 1, Qt::AlignRight);
    layout->addWidget(new QLabel(tr("修改"), section), 2, 0);
    layout->addWidget(modified, 2, 1, Qt::AlignRight);
    // Held to the end of the function, since both dates are read from the annotation below. The
    // creation date comes from the markup description, which may be absent, the modified date from
    // the annotation itself.
    propertyrows::ReadLock locker(m_annotation);
    const auto typed = m_annotation ? m_annotation->createAnnotation() : nullptr;
    if (!typed)
        return section;
    if (const auto description = typed->markupDescription())
        created->setText(pdfDateToDisplayString(description->creationDate()));
    modified->setText(pdfDateToDisplayString(typed->modifiedDate()));
    return section;
}

QWidget* PropertiesPanel::createUseAsDefaultWidget()
{
    auto* section = new QWidget(this);
    // The top margin of 12 comes out of the section's height of 36, which leaves 24 for the
    // button.
    auto* layout = new HBoxLayout(section, 0, QMargins(26, 12, 16, 0));
    auto* button = new QPushButton(tr("设为默认"), section);
    button->setObjectName(QStringLiteral("useAsDefault"));
    layout->addWidget(button);
    // The annotation is looked up at the click, not when the button is made, so an emptied panel
    // saves nothing.
    connect(button, &QPushButton::clicked, this, [this] {
        if (!m_annotation)
            return;
        propertyrows::ReadLock locker(m_annotation);
        if (const auto typed = m_annotation->createAnnotation())
            typed->saveAsDefault();
    });
    return section;
}

// The factory runs on the worker, so it must not touch the panel or its widgets; the second
// callback runs for the panel and may use its members. The shared pointer in Holder makes the
// result copyable, which a bare unique_ptr is not. A factory that returns null ends the change
// without a push.
void PropertiesPanel::buildOnWorker(std::function<QUndoCommand*()> factory,
                                    const std::shared_ptr<PageAnnotation>& annotation, bool refetch)
{
    if (!m_document)
        return;
    // The command is owned by the holder until it is pushed, so a delivery that is dropped
    // (panel or document gone) deletes it.
    using Holder = std::shared_ptr<std::unique_ptr<QUndoCommand>>;
    DocumentWorker::instance()->async<Holder>(
        m_document->id(), [factory]() { return std::make_shared<std::unique_ptr<QUndoCommand>>(factory()); }, this,
        [this, annotation, refetch](Holder holder) {
            if (!holder || !*holder)
                return;
            if (refetch && annotation)
                refetchPage(annotation->pageItem());
            // Releasing gives up the holder's ownership, because pushChange either passes the
            // command on or deletes it. Passing get() instead would delete it twice.
            pushChange(holder->release());
        },
        DocumentWorker::Normal, false, DocumentWorker::GeneralRequest);
}

// Takes ownership in every case. After a successful push the command belongs to the history and
// must not be touched again; after a refusal it is deleted here and a rebuild is scheduled, as the
// row already shows the refused value.
bool PropertiesPanel::pushChange(QUndoCommand* command)
{
    // A change made before the history moved would act on values the move may have replaced
    // (or on an annotation it took away), and would drop the redo steps.
    if (m_document && !m_settling) {
        // The stack emits indexChanged during the push, so the flag has to be up before the call
        // and down right after it.
        m_pushing = true;
        const bool pushed = m_document->pushCommand(command);
        m_pushing = false;
        if (pushed)
            return true;
    }
    delete command;
    scheduleRebuild();
    return false;
}

void PropertiesPanel::onAnnotationsChanged(const AnnotsChangedEventArgs& args)
{
    if (!m_annotation || args.action != AnnotsChangedEventArgs::Removed)
        return;
    // Compared by id, as the event carries PDF objects and not the panel's annotation.
    // updatePanel(nullptr) resets m_annotation, so the loop must end there.
    const int id = m_annotation->annotId();
    for (const PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot : args.annots) {
        if (annot && annot->GetId() == id) {
            updatePanel(nullptr);
            return;
        }
    }
}

void PropertiesPanel::onHistoryMoved()
{
    if (m_pushing || !m_document)
        return;
    // The steps run on the document's worker in order: once this call comes back, the values
    // are those after the move (a removal has emptied the panel by then).
    m_settling = true;
    // Numbers the moves so that only the latest one settles the panel. After two quick undos the
    // first callback holds 1 while the counter is 2 and returns; the second matches, clears
    // m_settling and rebuilds once.
    const int move = ++m_historyMoves;
    QPointer<PropertiesPanel> self(this);
    m_document->async<void>([] {}, [self, move] {
        if (!self || move != self->m_historyMoves)
            return;
        self->m_settling = false;
        if (self->m_annotation)
            self->updatePanel(self->m_annotation);
    });
}

void PropertiesPanel::scheduleRebuild()
{
    // Not at once: the refused change may come from a control the rebuild destroys.
    if (m_rebuildScheduled)
        return;
    // Several refusals before the timer fires share one rebuild. The flag is cleared before
    // updatePanel, so a refusal during the rebuild can schedule another.
    m_rebuildScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildScheduled = false;
        updatePanel(m_annotation);
    });
}

// Visibility follows the checked state through toggled. signalClose goes through click, so closing
// unchecks the button and toggled(false) hides the panel; hiding it directly would leave the
// button checked. A panel of another class is toggled the same way, without the close connection.
PropertiesPanelController::PropertiesPanelController(QWidget* panel, QWidget* parent)
    : QPushButton(parent), m_panel(panel)
{
    if (m_panel) {
        connect(this, &QPushButton::toggled, m_panel, &QWidget::setVisible);
        if (auto* properties = qobject_cast<PropertiesPanel*>(m_panel))
            connect(properties, &PropertiesPanel::signalClose, this, &QPushButton::click);
    }
    setCheckable(true);
    // Hidden explicitly, because setChecked(false) on a button that is already unchecked emits no
    // toggled signal.
    if (m_panel)
        m_panel->hide();
    setChecked(false);
}

PropertiesPanelController::~PropertiesPanelController() = default;
