/*
 * Tests the popup note against a fake binding, so no document or annotation model is needed. A
 * test stores the fields for an annotation handle, builds a note on that handle, acts on its child
 * controls and then inspects the log of writes. The binding is installed once for the whole run,
 * while its static table and log are cleared before each test. Much of the checking concerns when
 * text is written back: on an explicit commit or at destruction, and only if it changed since the
 * last write.
 */
#include "WidgetTestSupport.h"

#include "widgets/PopupAnnotationWidget.h"
#include "widgets/PopupNoteBinding.h"
#include "widgets/StyledControls.h"

#include <QDateTime>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QLabel>
#include <QSignalSpy>
#include <QTextEdit>
#include <QToolButton>

namespace {

// Stands in for the annotation model: a table of fields per annotation and a log of writes.
struct FakeNotes : PopupNoteBinding {
    // The pointers are kept for identity comparison only; they do not point to real objects and
    // must not be dereferenced.
    struct Write {
        DocumentDetail* document;
        PageAnnotation* annotation;
        QString newText;
        QString oldText;
    };
    // Static because install() takes the binding over through a unique_ptr, which leaves the tests
    // no handle to the instance. Shared storage lets them fill the table and read the log
    // directly.
    static inline QHash<PageAnnotation*, Fields> fields;
    static inline QList<Write> writes;

    Fields read(const std::shared_ptr<PageAnnotation>& annotation) override
    {
        // value() returns default-constructed fields for an unknown handle and inserts nothing, so
        // a forgotten entry shows up as empty labels rather than a crash.
        return fields.value(annotation.get());
    }
    void writeContents(DocumentDetail* document, const std::shared_ptr<PageAnnotation>& annotation,
                       const QString& newText, const QString& oldText) override
    {
        writes.append({document, annotation.get(), newText, oldText});
    }
};

// A handle that the note only passes around; its owner is any object.
std::shared_ptr<PageAnnotation> fakeAnnotation()
{
    auto holder = std::make_shared<int>(0);
    // The aliasing constructor shares ownership of the int but exposes its address under another
    // type. The last release deletes the int, never a PageAnnotation. Handles alive at the same
    // time have different addresses, which makes them usable as table keys.
    return std::shared_ptr<PageAnnotation>(holder, reinterpret_cast<PageAnnotation*>(holder.get()));
}

DocumentDetail* fakeDocument()
{
    // Static, so repeated calls return the same address. The comparison of the written document
    // with a fresh fakeDocument() call depends on that.
    static int document = 0;
    return reinterpret_cast<DocumentDetail*>(&document);
}

// The default date has no zone part, so it is displayed unchanged whatever time zone the machine
// uses.
PopupNoteBinding::Fields noteFields(const QString& contents, const QString& date = QStringLiteral("D:20240305143007"),
                                    const QString& author = QStringLiteral("lihua"))
{
    PopupNoteBinding::Fields f;
    f.typeName = QStringLiteral("便签");
    f.typed = true;
    f.modifiedDate = date;
    f.author = author;
    f.contents = contents;
    return f;
}

QStringList labels(QWidget& note)
{
    // The tests index this list by position: type name first, then date, then author. Adding or
    // reordering labels in the note shifts these positions.
    QStringList result;
    for (QLabel* l : note.findChildren<QLabel*>())
        result << l->text();
    return result;
}

} // namespace

class PopupNoteTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, since a note needs the binding in place when it reads its
    // fields.
    void initTestCase() { PopupNoteBinding::install(std::make_unique<FakeNotes>()); }
    void init()
    {
        // init() runs before every test function and every data row. Without the clearing, a write
        // logged by one row would be counted in the next.
        FakeNotes::fields.clear();
        FakeNotes::writes.clear();
    }

    void showsTheAnnotation()
    {
        auto annotation = fakeAnnotation();
        FakeNotes::fields.insert(annotation.get(), noteFields(QStringLiteral("请核对")));
        PopupAnnotationWidget note(annotation, fakeDocument(), nullptr);
        QCOMPARE(note.size(), QSize(440, 200));
        // The stored D:20240305143007 is split into date and time fields, giving 2024-03-05
        // 14:30:07.
        QCOMPARE(labels(note), (QStringList{QStringLiteral("便签"), QStringLiteral("2024-03-05 14:30:07"),
                                            QStringLiteral("lihua")}));
        QCOMPARE(note.findChild<QTextEdit*>()->toPlainText(), QStringLiteral("请核对"));
        auto* close = note.findChild<QToolButton*>(QStringLiteral("closeBtn"));
        QVERIFY(close);
        QCOMPARE(close->size(), QSize(20, 20));
        QSignalSpy spy(&note, &PopupAnnotationWidget::closeNotify);
        close->click();
        QCOMPARE(spy.count(), 1);
    }

    void dates_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // A zone given is applied: the moment shows in local time.
        const auto local = [](const QDateTime& moment) {
            // The expected text is computed in the machine's own zone, so the rows hold wherever
            // the test runs.
            return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        };
        // 23:59:58 at eight hours east is 15:59:58 UTC on the same day; the local conversion
        // starts from that moment.
        QTest::newRow("east of UTC") << "D:20231231235958+08'00'"
                                     << local(QDateTime({2023, 12, 31}, {23, 59, 58}, Qt::OffsetFromUTC, 8 * 3600));
        // The minutes count in the same direction as the hours: -(5 * 3600 + 1800) is -19800
        // seconds, so 03:04:05 is 08:34:05 UTC.
        QTest::newRow("west of UTC") << "D:20230102030405-05'30'"
                                     << local(QDateTime({2023, 1, 2}, {3, 4, 5}, Qt::OffsetFromUTC, -(5 * 3600 + 1800)));
        QTest::newRow("UTC") << "D:20230102030405Z" << local(QDateTime({2023, 1, 2}, {3, 4, 5}, Qt::UTC));
        // Two characters of prefix plus fourteen digits make 16, the shortest form in this table
        // that yields a date. The row below lacks the seconds and gives an empty string.
        QTest::newRow("exactly 16, local") << "D:20230102030405" << "2023-01-02 03:04:05";
        QTest::newRow("too short") << "D:202301020304" << "";
        QTest::newRow("empty") << "" << "";
        // Long enough at 17 characters, but the month is not a number, so the result is empty
        // instead of a partial date.
        QTest::newRow("unreadable") << "D:2023xx02030405Z" << "";
    }

    void dates()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(PopupAnnotationWidget::displayDate(stored), shown);
    }

    void untouchedNoteWritesNothing_data()
    {
        QTest::addColumn<QString>("contents");
        QTest::newRow("plain") << "第一行\n第二行";
        // Contents must be loaded as plain text. If the editor interpreted the tags, toPlainText()
        // would lose them and the untouched note would look edited.
        QTest::newRow("looks like markup") << "<b>加粗</b> & <i>x</i>";
        QTest::newRow("empty") << "";
    }

    void untouchedNoteWritesNothing()
    {
        QFETCH(QString, contents);
        auto annotation = fakeAnnotation();
        FakeNotes::fields.insert(annotation.get(), noteFields(contents));
        {
            // The inner scope destroys the note before the log is checked, because destruction is
            // one of the points at which text is written.
            PopupAnnotationWidget note(annotation, fakeDocument(), nullptr);
            QCOMPARE(note.findChild<QTextEdit*>()->toPlainText(), contents);
        }
        QCOMPARE(FakeNotes::writes.size(), 0);
    }

    void editIsWrittenOnceAtDestruction()
    {
        auto annotation = fakeAnnotation();
        FakeNotes::fields.insert(annotation.get(), noteFields(QStringLiteral("旧")));
        // Allocated on the heap so that the test decides when the destructor runs and can check
        // the log on both sides of it.
        auto* note = new PopupAnnotationWidget(annotation, fakeDocument(), nullptr);
        auto* edit = note->findChild<QTextEdit*>();
        // Selecting everything makes the typed text replace the old contents instead of being
        // added to them.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("new <b>text</b>"));
        QCOMPARE(FakeNotes::writes.size(), 0);
        delete note;
        QCOMPARE(FakeNotes::writes.size(), 1);
        const auto& w = FakeNotes::writes.first();
        QCOMPARE(w.document, fakeDocument());
        QCOMPARE(w.annotation, annotation.get());
        QCOMPARE(w.newText, QStringLiteral("new <b>text</b>"));
        // The old text is what the binding delivered when the note was built, not an intermediate
        // state of the typing.
        QCOMPARE(w.oldText, QStringLiteral("旧"));
    }

    // Committing writes what was typed since the last write, from the scene that shows the
    // note; the note stays open, later typing is written from there, and closing it writes
    // nothing already written.
    void commitsWriteEachTextOnce()
    {
        auto annotation = fakeAnnotation();
        FakeNotes::fields.insert(annotation.get(), noteFields(QStringLiteral("旧")));
        QGraphicsScene scene;
        // A proxy holding some other widget: commitAllIn has to pass over it and still find the
        // note.
        auto* other = scene.addWidget(new QLabel(QStringLiteral("not a note")));
        auto* proxy = new QGraphicsProxyWidget(nullptr, Qt::FramelessWindowHint);
        scene.addItem(proxy);
        auto* note = new PopupAnnotationWidget(annotation, fakeDocument(), nullptr);
        // The proxy takes ownership of the widget, so deleting the proxy later destroys the note
        // too.
        proxy->setWidget(note);
        auto* edit = note->findChild<QTextEdit*>();
        QVERIFY(other && edit);

        PopupAnnotationWidget::commitAllIn(&scene); // only read
        QCOMPARE(FakeNotes::writes.size(), 0);
        edit->setPlainText(QStringLiteral("新"));
        PopupAnnotationWidget::commitAllIn(&scene);
        PopupAnnotationWidget::commitAllIn(&scene);
        QCOMPARE(FakeNotes::writes.size(), 1);
        QCOMPARE(FakeNotes::writes.last().newText, QStringLiteral("新"));
        QCOMPARE(FakeNotes::writes.last().oldText, QStringLiteral("旧"));

        // setPlainText leaves the cursor at the start, so without this move the typed characters
        // would land in front of the existing text.
        edit->moveCursor(QTextCursor::End);
        QTest::keyClicks(edit, QStringLiteral(" 2"));
        QCOMPARE(edit->toPlainText(), QStringLiteral("新 2"));
        note->commitText();
        QCOMPARE(FakeNotes::writes.size(), 2);
        QCOMPARE(FakeNotes::writes.last().newText, QStringLiteral("新 2"));
        // Each write moves the baseline: the first goes from 旧 to 新, the second from 新 to 新 2. A
        // stale baseline would report 旧 here again.
        QCOMPARE(FakeNotes::writes.last().oldText, QStringLiteral("新"));
        // Destroys the note through its proxy. Its text equals the last commit, so the log must
        // stay at two entries.
        delete proxy;
        QCOMPARE(FakeNotes::writes.size(), 2);
    }

    void untypedAnnotationShowsOnlyItsType()
    {
        auto annotation = fakeAnnotation();
        PopupNoteBinding::Fields f;
        f.typeName = QStringLiteral("Unknown");
        FakeNotes::fields.insert(annotation.get(), f);
        PopupAnnotationWidget note(annotation, fakeDocument(), nullptr);
        // The two empty strings show that the date and author labels still exist; only their text
        // is missing.
        QCOMPARE(labels(note), (QStringList{QStringLiteral("Unknown"), QString(), QString()}));
    }

    void withoutAuthor()
    {
        auto annotation = fakeAnnotation();
        FakeNotes::fields.insert(annotation.get(), noteFields(QStringLiteral("x"), QString(), QString()));
        PopupAnnotationWidget note(annotation, fakeDocument(), nullptr);
        QCOMPARE(labels(note).at(1), QString());
        QCOMPARE(labels(note).at(2), QString());
    }

    void nullAnnotation()
    {
        {
            PopupAnnotationWidget note(nullptr, fakeDocument(), nullptr);
            QCOMPARE(labels(note), (QStringList{QString(), QString(), QString()}));
            QVERIFY(note.findChild<QTextEdit*>()->toPlainText().isEmpty());
            // Typing makes the text differ from what was loaded, so the empty log below is due to
            // the missing annotation and not to an unchanged note.
            QTest::keyClicks(note.findChild<QTextEdit*>(), QStringLiteral("typed"));
        }
        QCOMPARE(FakeNotes::writes.size(), 0);
    }
};

QTEST_MAIN(PopupNoteTest)
#include "tst_popupnote.moc"
