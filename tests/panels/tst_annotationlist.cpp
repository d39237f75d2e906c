// The annotation list panel over real documents: what it lists, its sort orders, its cards,
// comment edits as undo steps (a typewriter's edit being its text), and the FDF exchange.
#include "PanelTestSupport.h"
#include "PdfBytes.h"

#include "../tools/TextAnnotTestSupport.h"

#include "document/DocumentDetail.h"
#include "document/PdfConversions.h"
#include "history/AnnotationCommands.h"
#include "history/UndoStack.h"
#include "panels/AnnotationListDelegate.h"
#include "panels/AnnotationListModel.h"
#include "panels/AnnotationListSupport.h"
#include "panels/AnnotationListWidget.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/PageGraphicsItem.h"

#include <kestrum/annots.h>

#include <QListView>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

using namespace paneltest;
using nsKestrum::IPDFAnnot;
using nsKestrum::PdfAutoPtr;

namespace {

// One page with, in list order: a note by "b" dated 2021, a link, a seal stamp, a stamp whose
// SignId is no number, and an ink annotation by "a" dated 2020 without a comment.
QByteArray listedKinds()
{
    return pdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] >>",
         "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /T (b) /M (D:20210101000000+08'00') /Contents (note) >>",
         "<< /Type /Annot /Subtype /Link /Rect [40 40 60 60] >>",
         "<< /Type /Annot /Subtype /Stamp /Rect [70 70 90 90] /KstCustom << /SignId 7 >> >>",
         "<< /Type /Annot /Subtype /Stamp /Rect [70 70 90 90] /T (c) /M (D:20220101000000+08'00') /KstCustom << "
         "/SignId (x) >> >>",
         "<< /Type /Annot /Subtype /Ink /Rect [100 100 200 200] /T (a) /M (D:20200101000000+08'00') /InkList [[100 100 "
         "200 200]] >>"});
}

// Two pages whose annotations tie in pairs on every key but one: the same date and author on
// both pages, kinds 1, 4 and 19 twice, one note without an author and one without a date.
QByteArray tiedKeys()
{
    const auto annot = [](const QByteArray& subtype, const QByteArray& rest) {
        return "<< /Type /Annot /Subtype /" + subtype + " /Rect [10 10 90 90] " + rest + " >>";
    };
    return pdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [5 0 R 6 0 R 7 0 R] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [8 0 R 9 0 R 10 0 R] >>",
         annot("Ink", "/T (b) /M (D:20210101000000+08'00') /InkList [[10 10 90 90]]"),
         annot("Text", "/T (a) /M (D:20230101000000+08'00')"), annot("Line", "/T (b) /L [10 10 90 90]"),
         annot("Line", "/T (b) /M (D:20210101000000+08'00') /L [10 10 90 90]"),
         annot("Text", "/M (D:20210101000000+08'00')"),
         annot("Ink", "/T (c) /M (D:20190101000000+08'00') /InkList [[10 10 90 90]]")});
}

QByteArray blankPdf()
{
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
}

// Types text into the card's comment editor and hands it to the list, as leaving the editor
// does; false without an editor.
bool editCard(AnnotationListWidget* panel, const QModelIndex& card, const QString& text)
{
    QListView* view = panel->listView();
    view->setCurrentIndex(card);
    view->edit(card);
    auto* editor = view->findChild<QTextEdit*>();
    if (!editor)
        return false;
    editor->setPlainText(text);
    panel->delegate()->commitData(editor);
    return true;
}

// The text of every span of the annotation's rich text, paragraphs joined by line breaks.
QString richText(const IPDFPageAnnotPtr& annot)
{
    using namespace nsKestrum;
    const PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    const PdfAutoPtr<IPDFTextLayout> layout(factory->CreateTextLayout());
    layout->ReadFromAnnot(PdfAutoPtr<IPDFAnnot>(annot->GetAnnot()).get());
    const PdfAutoPtr<IPDFVariableTextBody> body(layout->GetBody());
    const PdfAutoPtr<IPDFReadOnlyCollection<IPDFVariableTextParagraph*>> paragraphs(body ? body->GetParagraphs()
                                                                                          : nullptr);
    QStringList lines;
    PdfAutoPtr<IPDFIterator<IPDFVariableTextParagraph*>> p(paragraphs ? paragraphs->Begin() : nullptr);
    while (p && p->MoveNext()) {
        const PdfAutoPtr<IPDFVariableTextParagraph> paragraph(p->Current());
        const PdfAutoPtr<IPDFReadOnlyCollection<IPDFVariableTextSpan*>> spans(paragraph->GetSpans());
        QString line;
        PdfAutoPtr<IPDFIterator<IPDFVariableTextSpan*>> s(spans ? spans->Begin() : nullptr);
        while (s && s->MoveNext())
            line += toQString(PdfAutoPtr<IPDFWideString>(PdfAutoPtr<IPDFVariableTextSpan>(s->Current())->GetText()));
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// The first page as the engine draws it, annotations included.
QImage renderedPage(DocumentDetail* document)
{
    QImage image;
    DocumentWorker::instance()->sync<void>([document, &image] {
        const nsKestrum::PdfAutoPtr<nsKestrum::IPDFFactory> factory(CreateFactory());
        image = enginetest::renderPage(factory.get(), document->page(0).get(), 595);
    });
    return image;
}

} // namespace

class AnnotationListTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void cleanup()
    {
        // Edits left behind are not saved.
        BoxAnswerer answerer({QStringLiteral("否")});
        m_window.reset();
    }

    void listsAllButLinksAndSeals();
    void sortOrders_data();
    void sortOrders();
    void addUndoRedoKeepFreshOrder_data();
    void addUndoRedoKeepFreshOrder();
    void editedCardFollowsInsertions();
    void cardTexts();
    void commentEditIsOneUndoStep();
    void enterCommitsShiftEnterBreaksTheLine();
    void typewriterEditChangesItsText();
    void selectionFollowsBothWays();
    void exportPathSuffix_data();
    void exportPathSuffix();
    void fdfRoundTripMarksModified();
    void exportProposesTheDocumentsName();
    void exportNamesTheDocument_data();
    void exportNamesTheDocument();

private:
    bool open(const QString& name, const QString& fixture, const QByteArray& bytes = QByteArray());
    // Kinds of the rows in view order.
    QList<int> kinds() const;
    // Ids of the rows in view order.
    QList<int> ids() const;
    // The ids in view order of the list built again from the document.
    QList<int> freshIds();
    // A line by "b" dated 2021 on the first page, not yet added by a command; null on failure.
    PageAnnotation::Ptr lineOnFirstPage();

    windowtest::WorkerThread m_worker;
    std::unique_ptr<PanelWindow> m_window;
    DocumentDetail* m_document = nullptr;
    AnnotationListWidget* m_panel = nullptr;
};

bool AnnotationListTest::open(const QString& name, const QString& fixture, const QByteArray& bytes)
{
    m_window = std::make_unique<PanelWindow>();
    m_document = m_window->open(name, fixture, bytes);
    if (!m_document)
        return false;
    m_panel = qobject_cast<AnnotationListWidget*>(m_window->bar(m_document)->annotationListPanel());
    if (!m_panel)
        return false;
    QSignalSpy loaded(m_panel, &AnnotationListWidget::annotationsLoaded);
    m_window->showRole(m_document, LeftSideBar::AnnotationRole);
    return m_panel->isVisible() && (loaded.count() || loaded.wait(testwait::kStateTimeout));
}

QList<int> AnnotationListTest::kinds() const
{
    QList<int> out;
    QAbstractItemModel* model = m_panel->listView()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const auto annot = model->index(row, 0).data(AnnotationListRoles::PageAnnot).value<IPDFPageAnnotPtr>();
        out << PdfAutoPtr<IPDFAnnot>(annot->GetAnnot())->GetKind();
    }
    return out;
}

QList<int> AnnotationListTest::ids() const
{
    QList<int> out;
    QAbstractItemModel* model = m_panel->listView()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, 0).data(AnnotationListRoles::PageAnnot).value<IPDFPageAnnotPtr>()->GetId();
    return out;
}

QList<int> AnnotationListTest::freshIds()
{
    QSignalSpy loaded(m_panel, &AnnotationListWidget::annotationsLoaded);
    m_panel->initAnnots();
    return loaded.wait(testwait::kStateTimeout) ? ids() : QList<int>{-1};
}

void AnnotationListTest::listsAllButLinksAndSeals()
{
    QVERIFY(open(QStringLiteral("kinds.pdf"), QString(), listedKinds()));
    // By page, then by date.
    QCOMPARE(kinds(), (QList<int>{19, 1, 17}));
    QCOMPARE(m_panel->listView()->model()->index(1, 0).data(AnnotationListRoles::Contents).toString(),
             QStringLiteral("note"));
}

void AnnotationListTest::sortOrders_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("page, then date") << 1 << QList<int>{19, 1, 17};
    QTest::newRow("date") << 2 << QList<int>{19, 1, 17};
    QTest::newRow("author") << 3 << QList<int>{19, 1, 17};
    QTest::newRow("kind") << 4 << QList<int>{1, 17, 19};
    QTest::newRow("unknown keeps the source order") << 9 << QList<int>{1, 17, 19};
}

void AnnotationListTest::sortOrders()
{
    QFETCH(int, type);
    QFETCH(QList<int>, expected);
    QVERIFY(open(QStringLiteral("kinds.pdf"), QString(), listedKinds()));
    m_panel->chooseSortType(type == 1 ? 2 : 1);
    m_panel->chooseSortType(type);
    QCOMPARE(m_panel->sortType(), type);
    QCOMPARE(kinds(), expected);
    // The view is reset: no current row.
    QVERIFY(!m_panel->listView()->currentIndex().isValid());
}

void AnnotationListTest::addUndoRedoKeepFreshOrder_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("page") << 1;
    QTest::newRow("date") << 2;
    QTest::newRow("author") << 3;
    QTest::newRow("kind") << 4;
}

// A line by "b" dated as its neighbours, added on the first page: after the add, its undo and
// its redo the list holds the order a fresh build gives, reached without a reset or a re-sort.
void AnnotationListTest::addUndoRedoKeepFreshOrder()
{
    QFETCH(int, type);
    QVERIFY(open(QStringLiteral("tied.pdf"), QString(), tiedKeys()));
    m_panel->chooseSortType(type);
    QCOMPARE(ids(), freshIds());
    const PageAnnotation::Ptr added = lineOnFirstPage();
    QVERIFY(added);
    const int id = added->pdfAnnot()->GetId();

    QAbstractItemModel* model = m_panel->listView()->model();
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
    QVERIFY(m_document->pushCommand(new AddAnnotationCommand(m_document, added, nullptr, false)));
    QTRY_VERIFY_WITH_TIMEOUT(ids().contains(id), testwait::kStateTimeout);
    QCOMPARE(ids().size(), 7);
    QCOMPARE(reset.count() + layout.count(), 0);
    QCOMPARE(ids(), freshIds());

    reset.clear();
    m_document->undo();
    QTRY_VERIFY_WITH_TIMEOUT(!ids().contains(id), testwait::kStateTimeout);
    QCOMPARE(ids().size(), 6);
    QCOMPARE(reset.count() + layout.count(), 0);
    QCOMPARE(ids(), freshIds());

    reset.clear();
    m_document->redo();
    QTRY_VERIFY_WITH_TIMEOUT(ids().contains(id), testwait::kStateTimeout);
    QCOMPARE(reset.count() + layout.count(), 0);
    QCOMPARE(ids(), freshIds());
}

// The card being edited stays the edited one when a card is added above it.
void AnnotationListTest::editedCardFollowsInsertions()
{
    QVERIFY(open(QStringLiteral("tied.pdf"), QString(), tiedKeys()));
    m_panel->chooseSortType(1);
    QListView* view = m_panel->listView();
    view->doItemsLayout();
    const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
    const int editedId = last.data(AnnotationListRoles::PageAnnot).value<IPDFPageAnnotPtr>()->GetId();
    // A double click on the card's comment starts its edit.
    QStyleOptionViewItem option;
    option.rect = view->visualRect(last);
    const QPoint inComment = option.rect.bottomLeft() + QPoint(20, -10);
    QMouseEvent click(QEvent::MouseButtonDblClick, inComment, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    static_cast<QAbstractItemDelegate*>(m_panel->delegate())->editorEvent(&click, view->model(), option, last);
    QCOMPARE(m_panel->delegate()->editRow(), last.row());

    const PageAnnotation::Ptr added = lineOnFirstPage();
    QVERIFY(added);
    QVERIFY(m_document->pushCommand(new AddAnnotationCommand(m_document, added, nullptr, false)));
    QTRY_VERIFY_WITH_TIMEOUT(ids().contains(added->pdfAnnot()->GetId()), testwait::kStateTimeout);
    const int row = m_panel->delegate()->editRow();
    QCOMPARE(ids().value(row), editedId);
    QCOMPARE(row, ids().size() - 1);
    m_document->discardChanges();
}

PageAnnotation::Ptr AnnotationListTest::lineOnFirstPage()
{
    auto* scene = qobject_cast<DocumentGraphicsScene*>(m_document->scene());
    if (!scene || !scene->pageItem(0))
        return nullptr;
    PageAnnotation::Ptr added;
    DocumentWorker::instance()->sync<void>([&] {
        using namespace nsKestrum;
        const PdfAutoPtr<IPDFPageAnnots> annots(m_document->page(0)->GetAnnots());
        const PdfAutoPtr<IPDFPageAnnotIterator> it(annots->AddAnnot(4));
        const IPDFPageAnnotPtr annot(it->Current());
        const PdfAutoPtr<IPDFAnnot> object(annot->GetAnnot());
        object->SetModifiedDate(toPdfByteString(QStringLiteral("D:20210101000000+08'00'")).get());
        PdfAutoPtr<IPDFAnnotMarkup>(object->GetMarkup())->SetAuthor(toPdfWideString(QStringLiteral("b")).get());
        added = std::make_shared<PageAnnotation>(annot, m_document->pdfDocument());
    });
    if (added)
        added->setPageItem(scene->pageItem(0));
    return added;
}

void AnnotationListTest::cardTexts()
{
    QCOMPARE(annotationListDate(QStringLiteral("D:20240102030405")), QStringLiteral("2024/01/02 03:04:05"));
    // A date is shown in local time, whatever zone it was written in.
    QCOMPARE(annotationListDate(QStringLiteral("D:20240102030405+08'00'")),
             QDateTime({2024, 1, 2}, {3, 4, 5}, Qt::OffsetFromUTC, 8 * 3600).toLocalTime().toString("yyyy/MM/dd hh:mm:ss"));
    QCOMPARE(annotationListDate(QStringLiteral("D:2024")), QString());
    // A narrow card drops the seconds, then the time, never cutting a date in the middle.
    const QFontMetrics dates(QFont(QStringLiteral("Arial Unicode MS"), 11));
    const QString stamp = QStringLiteral("D:20261215103045");
    for (const QString& fit : {QStringLiteral("2026/12/15 10:30:45"), QStringLiteral("2026/12/15 10:30"),
                               QStringLiteral("2026/12/15")})
        QCOMPARE(fittedListDate(stamp, dates, dates.horizontalAdvance(fit)), fit);
    QCOMPARE(fittedListDate(QStringLiteral("D:2024"), dates, 500), QString());
    QCOMPARE(annotationKindIcon(3), QStringLiteral(":/NavigationWidgets/AnnotIcons/IconFreeText.png"));
    QCOMPARE(annotationKindIcon(2), QString());
    QCOMPARE(annotationKindIcon(99), QStringLiteral(":/NavigationWidgets/AnnotIcons/unknown.png"));
    const QFontMetrics metrics(QFont(QStringLiteral("Arial Unicode MS"), 11));
    // Carriage returns become line breaks of their own; empty lines take a row.
    QCOMPARE(wrapCommentRows(QStringLiteral("a\r\nb"), metrics, 500), (QStringList{"a", "", "b"}));
    // Narrower than one character: an empty row first, then one character a row.
    QCOMPARE(wrapCommentRows(QStringLiteral("ab"), metrics, 1), (QStringList{"", "a", "b"}));

    // An empty comment is drawn as the hint.
    QVERIFY(open(QStringLiteral("kinds.pdf"), QString(), listedKinds()));
    m_panel->chooseSortType(4);
    // The view lays its rows out from the event loop; a grab before that shows no cards.
    m_panel->listView()->doItemsLayout();
    QVERIFY(m_panel->window()->grab().save(QDir::current().filePath("cards.png")));
    QCOMPARE(kinds().last(), 19);
    QCOMPARE(m_panel->listView()->model()->index(2, 0).data(AnnotationListRoles::Contents).toString(), QString());
}

void AnnotationListTest::commentEditIsOneUndoStep()
{
    QVERIFY(open(QStringLiteral("kinds.pdf"), QString(), listedKinds()));
    QListView* view = m_panel->listView();
    // The note: its card moves when its date changes, so it is followed by a persistent index.
    const QPersistentModelIndex note = view->model()->index(1, 0);
    const auto annot = note.data(AnnotationListRoles::PageAnnot).value<IPDFPageAnnotPtr>();
    const QString before = annotationContents(annot.get());
    QCOMPARE(before, QStringLiteral("note"));
    const int steps = m_document->undoStack()->count();

    // The panel's own refresh is no edit.
    m_panel->onAnnotsChanged(AnnotsChangedEventArgs(AnnotsChangedEventArgs::Modified, {}, {annot}));
    QCOMPARE(m_document->undoStack()->count(), steps);

    // Typing in the card's editor and leaving it commits once.
    QVERIFY(editCard(m_panel, note, QStringLiteral("changed")));
    QTRY_COMPARE(annotationContents(annot.get()), QStringLiteral("changed"));
    QCOMPARE(m_document->undoStack()->count(), steps + 1);
    m_document->undo();
    QTRY_COMPARE(annotationContents(annot.get()), before);
    QTRY_COMPARE(note.data(AnnotationListRoles::Contents).toString(), before);
    QVERIFY(m_document->canRedo());
    m_document->discardChanges();
}

void AnnotationListTest::enterCommitsShiftEnterBreaksTheLine()
{
    QVERIFY(open(QStringLiteral("kinds.pdf"), QString(), listedKinds()));
    QListView* view = m_panel->listView();
    const QPersistentModelIndex note = view->model()->index(1, 0);
    const auto annot = note.data(AnnotationListRoles::PageAnnot).value<IPDFPageAnnotPtr>();
    const int steps = m_document->undoStack()->count();
    view->setCurrentIndex(note);
    view->edit(note);
    QPointer<QTextEdit> editor = view->findChild<QTextEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("first"));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(editor, QStringLiteral("second"));
    // The break stays in the editor: nothing committed yet.
    QCOMPARE(editor->toPlainText(), QStringLiteral("first\nsecond"));
    QCOMPARE(annotationContents(annot.get()), QStringLiteral("note"));

    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(annotationContents(annot.get()), QStringLiteral("first\nsecond"));
    QCOMPARE(m_document->undoStack()->count(), steps + 1);
    QTRY_VERIFY(!editor || !editor->isVisible());
    m_document->undo();
    QTRY_COMPARE(annotationContents(annot.get()), QStringLiteral("note"));
    m_document->discardChanges();
}

// A typewriter's card edits its text: the text, the rich text and the drawing change in one
// undo step, and undoing it brings back the old text as it was drawn. Emptied, the text goes.
void AnnotationListTest::typewriterEditChangesItsText()
{
    QVERIFY(open(QStringLiteral("blank.pdf"), QString(), blankPdf()));
    PageGraphicsItem* page = m_window->pageItem(m_document, 0);
    QVERIFY(texttest::addTextAnnotation(m_document, page, 1, QRectF(100, 600, 300, 40), QStringLiteral("old text")));
    QListView* view = m_panel->listView();
    QTRY_COMPARE(view->model()->rowCount(), 1);
    const QPersistentModelIndex card = view->model()->index(0, 0);
    const auto annot = card.data(AnnotationListRoles::PageAnnot).value<IPDFPageAnnotPtr>();
    QTRY_COMPARE(card.data(AnnotationListRoles::Contents).toString(), QStringLiteral("old text"));
    const QImage before = renderedPage(m_document);
    const int steps = m_document->undoStack()->count();
    // The command's step is through when the list hears of it.
    QSignalSpy changed(m_document, &DocumentDetail::annotationListChanged);

    QVERIFY(editCard(m_panel, card, QStringLiteral("new words\nsecond line")));
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(m_document->undoStack()->count(), steps + 1);
    QCOMPARE(annotationContents(annot.get()), QStringLiteral("new words\nsecond line"));
    QCOMPARE(richText(annot), QStringLiteral("new words\nsecond line"));
    QVERIFY(renderedPage(m_document) != before);

    m_document->undo();
    QTRY_COMPARE(changed.count(), 2);
    QCOMPARE(card.data(AnnotationListRoles::Contents).toString(), QStringLiteral("old text"));
    QCOMPARE(richText(annot), QStringLiteral("old text"));
    QCOMPARE(renderedPage(m_document), before);

    // Emptied, it goes as a text emptied on the page does; undo brings it back with its text.
    QVERIFY(editCard(m_panel, card, QString()));
    QTRY_COMPARE(view->model()->rowCount(), 0);
    QCOMPARE(m_document->undoStack()->count(), steps + 1);
    m_document->undo();
    QTRY_COMPARE(view->model()->rowCount(), 1);
    QTRY_COMPARE(view->model()->index(0, 0).data(AnnotationListRoles::Contents).toString(), QStringLiteral("old text"));
    QCOMPARE(renderedPage(m_document), before);
    // Back to the file as opened, so that closing asks nothing.
    const int heard = changed.count();
    m_document->undo();
    QTRY_VERIFY(changed.count() > heard);
    m_document->discardChanges();
}

void AnnotationListTest::selectionFollowsBothWays()
{
    QVERIFY(open(QStringLiteral("kinds.pdf"), QString(), listedKinds()));
    QListView* view = m_panel->listView();
    auto* scene = qobject_cast<DocumentGraphicsScene*>(m_document->scene());
    QVERIFY(scene && scene->pageItem(0));
    AnnotationLayerGraphicsItem* layer = scene->pageItem(0)->annotationLayerItem();
    QVERIFY(layer);
    const auto idAt = [view](int row) {
        return view->model()->index(row, 0).data(AnnotationListRoles::PageAnnot).value<IPDFPageAnnotPtr>()->GetId();
    };
    const auto selectedIds = [layer] {
        QList<int> ids;
        for (const PageAnnotation::Ptr& annotation : layer->selectedAnnotations())
            ids << annotation->pdfAnnot()->GetId();
        return ids;
    };

    // A card made current selects its annotation, and only it, on the page.
    view->setCurrentIndex(view->model()->index(1, 0));
    QTRY_COMPARE(selectedIds(), QList<int>{idAt(1)});
    view->setCurrentIndex(view->model()->index(2, 0));
    QTRY_COMPARE(selectedIds(), QList<int>{idAt(2)});

    // An annotation selected on the page selects its card.
    PageAnnotation::Ptr first;
    for (const PageAnnotation::Ptr& annotation : layer->selectedAnnotations())
        first = annotation;
    QVERIFY(first);
    layer->clearSelection(false);
    const IPDFPageAnnotPtr note = view->model()->index(0, 0).data(AnnotationListRoles::PageAnnot).value<IPDFPageAnnotPtr>();
    auto annotation = std::make_shared<PageAnnotation>(note, m_document->pdfDocument());
    annotation->setPageItem(scene->pageItem(0));
    layer->selectAnnotation(annotation);
    QTRY_VERIFY(view->selectionModel()->isSelected(view->model()->index(0, 0)));
    QVERIFY(!view->selectionModel()->isSelected(view->model()->index(2, 0)));
}

void AnnotationListTest::exportPathSuffix_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("no suffix") << "/tmp/a" << "/tmp/a.fdf";
    QTest::newRow("other suffix") << "/tmp/a.pdf" << "/tmp/a.pdf.fdf";
    QTest::newRow("fdf") << "/tmp/a.fdf" << "/tmp/a.fdf";
    QTest::newRow("FDF in capitals") << "/tmp/a.FdF" << "/tmp/a.FdF";
}

void AnnotationListTest::exportPathSuffix()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(AnnotationFdf::exportPath(chosen), written);
}

void AnnotationListTest::exportProposesTheDocumentsName()
{
    QVERIFY(open(QStringLiteral("kinds.pdf"), QString(), listedKinds()));
    FileDialogAnswerer answerer(QStringLiteral("chosen"));
    m_panel->findChild<QToolButton*>(QStringLiteral("exportFdfBtn"))->click();
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().folder, QDir::current().absolutePath());
    QCOMPARE(answerer.seen().first().typedName, QStringLiteral("kinds.fdf"));
    QVERIFY(QFile::exists(QDir::current().filePath("chosen.fdf")));
}

void AnnotationListTest::fdfRoundTripMarksModified()
{
    QVERIFY(open(QStringLiteral("kinds.pdf"), QString(), listedKinds()));
    QVERIFY(m_panel->exportFdf(QDir::current().filePath("notes")));
    QVERIFY(QFile::exists(QDir::current().filePath("notes.fdf")));

    QVERIFY(open(QStringLiteral("blank.pdf"), QString(), blankPdf()));
    QVERIFY(kinds().isEmpty());
    QSignalSpy loaded(m_panel, &AnnotationListWidget::annotationsLoaded);
    const int steps = m_document->undoStack()->count();
    QVERIFY(m_panel->importFdf(QDir::current().filePath("notes.fdf")));
    QVERIFY(loaded.wait(testwait::kStateTimeout));
    QCOMPARE(kinds(), (QList<int>{19, 1, 17}));
    QVERIFY(m_document->stateWord() & DocumentDetail::ModifiedOutside);
    QCOMPARE(m_document->undoStack()->count(), steps);
    QVERIFY(!m_panel->importFdf(QDir::current().filePath("missing.fdf")));
    m_document->setStateFlag(DocumentDetail::ModifiedOutside, false);
}

void AnnotationListTest::exportNamesTheDocument_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("named"); // the FDF file's /F
    QTest::newRow("beside the document") << "notes" << "kinds.pdf";
    QTest::newRow("in a folder below") << "out/notes.fdf" << "../kinds.pdf";
    QTest::newRow("named like a PDF") << "other.pdf" << "kinds.pdf";
}

// /F names the PDF file the annotations belong to, as readers resolve it from the FDF file.
void AnnotationListTest::exportNamesTheDocument()
{
    QFETCH(QString, chosen);
    QFETCH(QString, named);
    QVERIFY(open(QStringLiteral("kinds.pdf"), QString(), listedKinds()));
    QVERIFY(QDir::current().mkpath(QStringLiteral("out")));
    QVERIFY(m_panel->exportFdf(QDir::current().filePath(chosen)));
    QFile file(AnnotationFdf::exportPath(QDir::current().filePath(chosen)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString fdf = QString::fromLatin1(file.readAll());
    const QRegularExpressionMatch f = QRegularExpression(QStringLiteral("/F\\s*\\(([^)]*)\\)")).match(fdf);
    QVERIFY2(f.hasMatch(), qPrintable(fdf.left(2000)));
    QCOMPARE(f.captured(1), named);
}

LEXVANE_PANEL_TEST_MAIN(AnnotationListTest)
#include "tst_annotationlist.moc"
