// The properties dialog on open documents: its pages per kind, the magnification it shows,
// writes only of what was edited (each marking the document modified), custom metadata rows,
// and the file link to the folder.
#include "../document/OpenTestSupport.h"
#include "../window/WindowTestSupport.h"

#include "app/Application.h"
#include "document/DocumentPermission.h"
#include "protection/PropertiesSettingDialog.h"
#include "protection/SecuritySettingDialog.h"

#include <QRadioButton>

#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// Collects the button texts in the order findChildren returns them, which is child order, so
// pagesFollowTheKind checks the sequence of the tabs as well as their names.
QStringList tabNames(QWidget* dialog)
{
    QStringList names;
    for (QToolButton* button : dialog->findChildren<QToolButton*>(QStringLiteral("tabButton")))
        names << button->text();
    return names;
}

// The search goes through every nesting level and includes hidden widgets, so labels on a page
// that is not in front are found without switching tabs.
QStringList labelTexts(QWidget* dialog)
{
    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// Keeps the URLs the desktop is asked to open.
class FolderCatcher : public QObject {
    Q_OBJECT
public:
    // Filled by openUrl; fileLinkOpensTheFolder checks the size before it takes the first entry.
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this slot by the string "openUrl" given to setUrlHandler, so renaming
    // it or changing its QUrl parameter breaks the link at run time, not at build time.
    void openUrl(const QUrl& url) { urls << url; }
};

// A saved file's bytes without the PDF file identifier, whose second half is new at each save.
QByteArray withoutFileId(QFile& file)
{
    // Reads from the current position, so the file must be open and not yet read; a second call on
    // the same QFile would get nothing.
    QByteArray bytes = file.readAll();
    // Cuts from the first "/ID" through the next "]". For "/ID [<aa><bb>]" at offset 0, end is 13
    // and 14 bytes go. Without a match at and end are both -1, the condition is false and the
    // bytes stay as they are.
    const int at = bytes.indexOf("/ID");
    const int end = at < 0 ? -1 : bytes.indexOf(']', at);
    if (end > at)
        bytes.remove(at, end - at + 1);
    return bytes;
}

// click() works on a dialog that was never shown, but does nothing on a disabled button. The
// button is looked up by object name, so that name is part of what these tests rely on.
void pressApply(QWidget* dialog)
{
    dialog->findChild<QToolButton*>(QStringLiteral("applyBtn"))->click();
}

} // namespace

// Runs the properties dialog against real documents, mostly without showing it. Each test opens
// its own copy of a fixture, builds the dialog on it, finds widgets by object name, acts on them,
// and then reads the document back to see what was written. The document is declared before the
// dialog in each test, so it outlives the dialog that points to it. Widget object names and the
// Chinese captions are therefore fixed points: changing them in the dialog means changing them
// here.
class TestPropertiesSettingDialog : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once before the first test and cleanupTestCase once after the
    // last, so the tests share one running worker.
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    // Qt Test pairs a test with its rows by the "_data" suffix, so the two slots must be renamed
    // together.
    void pagesFollowTheKind_data();
    void pagesFollowTheKind();
    void magnification_data();
    void magnification();
    void applyWithoutEditsWritesNothing_data();
    void applyWithoutEditsWritesNothing();
    void editsAreWrittenAndMarkTheDocument();
    void deletingTheMiddleEntryKeepsTheOthers();
    void fileLinkOpensTheFolder();
    void lockedDocumentKeepsItsProperties_data();
    void lockedDocumentKeepsItsProperties();
    void versionAndIdAreShownWhole_data();
    void versionAndIdAreShownWhole();
    void summaryFollowsTheSecurityDialog();

private:
    // Gives null when the fixture cannot be copied, so callers check the result with QVERIFY
    // before using it. Working on a copy keeps the fixture unchanged for the other tests.
    std::unique_ptr<DocumentDetail> openCopy(const QString& fixture, const QString& path)
    {
        if (!opentest::copyFixture(fixture, path))
            return nullptr;
        return opentest::openAndWait(path);
    }

    windowtest::WorkerThread m_worker;
};

// The tabs are listed in their expected order; navigation is the expected second entry of the
// navigation box, whose wording differs between the two kinds.
void TestPropertiesSettingDialog::pagesFollowTheKind_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("navigation");

    QTest::newRow("pdf") << QStringLiteral("pdf/minimal-document.pdf")
                         << QStringList{QStringLiteral("描述"), QStringLiteral("初始视图"), QStringLiteral("安全")}
                         << QStringLiteral("PDF") << QStringLiteral("页面和书签");
    QTest::newRow("ofd") << QStringLiteral("ofd/helloworld.ofd")
                         << QStringList{QStringLiteral("描述"), QStringLiteral("初始视图"), QStringLiteral("安全"),
                                        QStringLiteral("自定义元数据")}
                         << QStringLiteral("OFD") << QStringLiteral("页面和大纲");
}

void TestPropertiesSettingDialog::pagesFollowTheKind()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, tabs);
    QFETCH(QString, prefix);
    QFETCH(QString, navigation);

    // Keeping the fixture's suffix gives the rows separate files, kind.pdf and kind.ofd, and
    // leaves the extension matching the content.
    auto document = openCopy(fixture, opentest::work(QStringLiteral("kind.") + QFileInfo(fixture).suffix()));
    QVERIFY(document);
    PropertiesSettingDialog dialog(document.get(), nullptr);
    QCOMPARE(tabNames(&dialog), tabs);
    const QStringList labels = labelTexts(&dialog);
    QVERIFY(labels.contains(prefix + QStringLiteral("创建程序:")));
    QVERIFY(labels.contains(prefix + QStringLiteral("版本:")));
    // Comparing two booleans checks both directions: the label must be there for OFD and must be
    // absent for PDF. The customTable check below works the same way.
    QCOMPARE(labels.contains(QStringLiteral("文档ID:")), prefix == QLatin1String("OFD"));
    QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("navigationComboBox"))->itemText(1), navigation);
    QCOMPARE(bool(dialog.findChild<QTableWidget*>(QStringLiteral("customTable"))), prefix == QLatin1String("OFD"));
}

// Expected readings of a stored opening action. A zoom of 0.3 shows as "50%", while 0 and 100 show
// as the default entry. At the same zoom of 1.0, fit type 1 reads as actual size and fit type 3 as
// fit width, so the fit type decides there.
void TestPropertiesSettingDialog::magnification_data()
{
    QTest::addColumn<int>("fitType");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<QString>("shown");

    // The zoom values need the f suffix: the column is declared float, and Qt Test stops on a row
    // value of another type such as double.
    QTest::newRow("0.3") << 1 << 0.3f << QStringLiteral("50%");
    QTest::newRow("1.0 fit 1") << 1 << 1.0f << QStringLiteral("实际大小");
    QTest::newRow("2.0") << 1 << 2.0f << QStringLiteral("200%");
    QTest::newRow("100") << 1 << 100.0f << QStringLiteral("默认");
    QTest::newRow("zero") << 1 << 0.0f << QStringLiteral("默认");
    QTest::newRow("fit width") << 3 << 1.0f << QStringLiteral("适合宽度");
}

void TestPropertiesSettingDialog::magnification()
{
    QFETCH(int, fitType);
    QFETCH(float, zoom);
    QFETCH(QString, shown);

    auto document = openCopy(QStringLiteral("pdf/minimal-document.pdf"), opentest::work(QStringLiteral("zoom.pdf")));
    QVERIFY(document);
    // The action is stored before the dialog is built, because the box is read straight after
    // construction.
    DocumentOpenAction action;
    action.pageNumber = 1;
    action.fitType = fitType;
    action.zoom = zoom;
    document->setDocumentOpenAction(action);
    PropertiesSettingDialog dialog(document.get(), nullptr);
    QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("ViewSizeComboBox"))->currentText(), shown);
}

// Also supplies the rows of lockedDocumentKeepsItsProperties, so a fixture added here runs in both
// tests.
void TestPropertiesSettingDialog::applyWithoutEditsWritesNothing_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pdf") << QStringLiteral("pdf/minimal-document.pdf");
    QTest::newRow("ofd") << QStringLiteral("ofd/helloworld.ofd");
}

void TestPropertiesSettingDialog::applyWithoutEditsWritesNothing()
{
    QFETCH(QString, fixture);
    const QString path = opentest::work(QStringLiteral("untouched.") + QFileInfo(fixture).suffix());
    auto document = openCopy(fixture, path);
    QVERIFY(document);
    // Remembered because the dialog shows view settings even for a document without an opening
    // action; applying untouched must not create one.
    const bool hadOpenAction = bool(document->documentOpenAction());
    {
        PropertiesSettingDialog dialog(document.get(), nullptr);
        pressApply(&dialog);
    }
    QVERIFY(!document->isModified());
    QCOMPARE(bool(document->documentOpenAction()), hadOpenAction);

    // Saved, it matches the same document saved without the dialog.
    const QString suffix = QFileInfo(fixture).suffix();
    // A second copy of the same fixture goes through the same open and save, which leaves the
    // dialog as the one difference between the two outputs.
    auto plain = openCopy(fixture, opentest::work(QStringLiteral("plain.") + suffix));
    QVERIFY(plain);
    const QString withDialog = opentest::work(QStringLiteral("saved-dialog.") + suffix);
    const QString without = opentest::work(QStringLiteral("saved-plain.") + suffix);
    document->syncSaveAs(withDialog);
    plain->syncSaveAs(without);
    QFile a(withDialog);
    QFile b(without);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Without this, two empty outputs would compare as equal and the test would pass having shown
    // nothing.
    QVERIFY(a.size() > 0);
    QVERIFY(withoutFileId(a) == withoutFileId(b));
}

void TestPropertiesSettingDialog::editsAreWrittenAndMarkTheDocument()
{
    const QString path = opentest::work(QStringLiteral("edited.ofd"));
    auto document = openCopy(QStringLiteral("ofd/helloworld.ofd"), path);
    QVERIFY(document);
    {
        // The same two edits are made twice, first cancelled and then applied, so the values
        // checked at the end can be put down to the apply button.
        PropertiesSettingDialog dialog(document.get(), nullptr);
        dialog.findChild<QLineEdit*>(QStringLiteral("addTitleLineEdit"))->setText(QStringLiteral("季度报告"));
        dialog.findChild<QComboBox*>(QStringLiteral("ViewSizeComboBox"))->setCurrentText(QStringLiteral("125%"));
        // Cancel writes nothing.
        dialog.findChild<QToolButton*>(QStringLiteral("cancelBtn"))->click();
    }
    QVERIFY(document->title().isEmpty());
    QVERIFY(!document->isModified());
    {
        PropertiesSettingDialog dialog(document.get(), nullptr);
        dialog.findChild<QLineEdit*>(QStringLiteral("addTitleLineEdit"))->setText(QStringLiteral("季度报告"));
        dialog.findChild<QComboBox*>(QStringLiteral("ViewSizeComboBox"))->setCurrentText(QStringLiteral("125%"));
        pressApply(&dialog);
    }
    QCOMPARE(document->title(), QStringLiteral("季度报告"));
    const DocumentOpenAction::Ptr action = document->documentOpenAction();
    QVERIFY(action);
    // "125%" must come back as fit type 1 with a zoom factor of 125 / 100 = 1.25.
    QCOMPARE(action->fitType, 1);
    QCOMPARE(action->zoom, 1.25f);
    QVERIFY(document->isModified());
}

void TestPropertiesSettingDialog::deletingTheMiddleEntryKeepsTheOthers()
{
    auto document = openCopy(QStringLiteral("ofd/helloworld.ofd"), opentest::work(QStringLiteral("custom.ofd")));
    QVERIFY(document);
    const QList<QPair<QString, QString>> entries{
        {QStringLiteral("部门"), QStringLiteral("财务")},
        {QStringLiteral("密级"), QStringLiteral("内部")},
        {QStringLiteral("编号"), QStringLiteral("A-7")},
    };
    // The index runs from 0 upward, so each entry goes in just after the one before it, and the
    // list ends with three.
    for (int i = 0; i < entries.size(); ++i)
        document->setCustomData(i, entries.at(i));
    QCOMPARE(document->customDataCount(), 3);

    PropertiesSettingDialog dialog(document.get(), nullptr);
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("customTable"));
    QCOMPARE(table->rowCount(), 3);
    auto* remove = dialog.findChild<QToolButton*>(QStringLiteral("customDeleteDatas"));
    // Deleting needs a current row: the button is off until setCurrentCell picks row 1, the middle
    // of rows 0 to 2.
    QVERIFY(!remove->isEnabled());
    table->setCurrentCell(1, 0);
    QVERIFY(remove->isEnabled());
    remove->click();
    pressApply(&dialog);

    // With row 1 gone, the old row 2 moves up to index 1. The count of 2 shows that no leftover
    // third entry stays behind the shifted ones.
    QCOMPARE(document->customDataCount(), 2);
    QCOMPARE(document->customData(0), entries.at(0));
    QCOMPARE(document->customData(1), entries.at(2));
    QVERIFY(document->isModified());
}

void TestPropertiesSettingDialog::fileLinkOpensTheFolder()
{
    // Blanks, a quote and an ampersand in the folder name.
    const QString folder = opentest::work(QStringLiteral("Q3 'final' & more"));
    const QString path = folder + QStringLiteral("/linked.pdf");
    auto document = openCopy(QStringLiteral("pdf/minimal-document.pdf"), path);
    QVERIFY(document);
    PropertiesSettingDialog dialog(document.get(), nullptr);
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("fileLabel"));
    QVERIFY(label);
    QCOMPARE(label->toolTip(), QFileInfo(path).absolutePath());

    FolderCatcher catcher;
    // Sends file URLs to the catcher instead of the desktop, so no file manager opens during the
    // test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "openUrl");
    // The link the label shows, as a click hands it on.
    QTextDocument text;
    // Parsing the label's HTML undoes its escaping, which yields the address a click would carry.
    // An unescaped quote or ampersand from the folder name would show up here as a wrong href or
    // text.
    text.setHtml(label->text());
    QString href;
    // Stops at the first block that holds an anchor; a link is found by its character format,
    // since a text fragment carries its address there.
    for (QTextBlock block = text.begin(); block.isValid() && href.isEmpty(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                href = it.fragment().charFormat().anchorHref();
    QCOMPARE(text.toPlainText(), QStringLiteral("linked.pdf"));
    // QLabel emits this signal when a link is clicked, so the dialog's handling runs without a
    // shown window or a mouse position.
    emit label->linkActivated(href);
    // The handler is global to the process and the catcher lives on this stack frame, so it is
    // taken out before the comparisons below can return early.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls.first().toLocalFile(), QFileInfo(path).absolutePath());
}

void TestPropertiesSettingDialog::lockedDocumentKeepsItsProperties_data()
{
    applyWithoutEditsWritesNothing_data();
}

// A document whose rights forbid editing keeps its title and opening view; the user is told
// why, as for every other edit.
void TestPropertiesSettingDialog::lockedDocumentKeepsItsProperties()
{
    QFETCH(QString, fixture);
    // Takes the place of message boxes as the fallback for prompts and records the failure texts,
    // which are compared at the end.
    opentest::FakePrompts prompts;
    DocumentPrompts::setFallback(&prompts);
    auto document = openCopy(fixture, opentest::work(QStringLiteral("locked.") + QFileInfo(fixture).suffix()));
    QVERIFY(document);
    DocumentPermission* permission = document->permission();
    // Clears the edit bit alone and leaves the other rights as stored. Wrapping kEdit in the flags
    // type makes ~ act on the flags rather than on a plain enum value.
    permission->setStoredPermissions(permission->storedPermissions() & ~DocumentPermission::Permissions(DocumentPermission::kEdit));
    QVERIFY(!permission->isEditable());
    const QString title = document->title();
    const int layout = document->pageLayout();
    {
        // What "应用" would write can be read but takes no typing and no choice, until the
        // right comes back.
        PropertiesSettingDialog dialog(document.get(), nullptr);
        // Checks that the editors are all open or all locked. QVERIFY and QCOMPARE inside a lambda
        // return from the lambda only: a failure is recorded, but the test function carries on.
        const auto editorsOpen = [&dialog](bool open) {
            QList<QLineEdit*> lines;
            for (QLineEdit* line : dialog.findChildren<QLineEdit*>()) {
                // A spin box has an inner QLineEdit as its child; it is left out here because the
                // spin box itself is checked among the choosers.
                if (!qobject_cast<QSpinBox*>(line->parent()))
                    lines << line;
            }
            // Keeps the loop below from passing on an empty list if the line edits are no longer
            // found.
            QVERIFY(lines.size() >= 4);
            for (QLineEdit* line : lines)
                QVERIFY2(line->isReadOnly() != open, qPrintable(line->objectName()));
            QList<QWidget*> choosers;
            for (QWidget* chooser : dialog.findChildren<QWidget*>()) {
                if (qobject_cast<QComboBox*>(chooser) || qobject_cast<QSpinBox*>(chooser))
                    choosers << chooser;
            }
            // An exact count, so adding or removing a combo box or spin box in the dialog means
            // updating this number.
            QCOMPARE(choosers.size(), 4);
            for (QWidget* chooser : choosers)
                QVERIFY2(chooser->isEnabled() == open, qPrintable(chooser->objectName()));
            // Only the OFD row has this table; for PDF the lookup gives null and the check is
            // skipped.
            if (auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("customTable")))
                QCOMPARE(table->editTriggers() == QAbstractItemView::NoEditTriggers, !open);
        };
        editorsOpen(false);
        auto* typed = dialog.findChild<QLineEdit*>(QStringLiteral("addAuthorLineEdit"));
        const QString author = typed->text();
        // Key events, unlike setText, respect the read-only state, so this shows that typing
        // really has no effect.
        QTest::keyClicks(typed, QStringLiteral("xyz"));
        QCOMPARE(typed->text(), author);
        // The right is given back and taken again while the dialog stays open, so the editors have
        // to follow the change and not just the state at construction.
        permission->setStoredPermissions(permission->storedPermissions() | DocumentPermission::kEdit);
        editorsOpen(true);
        permission->setStoredPermissions(permission->storedPermissions() & ~DocumentPermission::Permissions(DocumentPermission::kEdit));
        editorsOpen(false);
    }
    {
        PropertiesSettingDialog dialog(document.get(), nullptr);
        // setText and setCurrentIndex work from code even on locked widgets. That gets changed
        // values as far as the apply button and tests the refusal to write separately from the
        // locked editors.
        dialog.findChild<QLineEdit*>(QStringLiteral("addTitleLineEdit"))->setText(QStringLiteral("改过的标题"));
        dialog.findChild<QComboBox*>(QStringLiteral("layoutComboBox"))->setCurrentIndex(3);
        pressApply(&dialog);
    }
    DocumentPrompts::setFallback(nullptr);
    // Two properties were changed, yet the user must be told exactly once.
    QCOMPARE(prompts.failures(), QStringList{QStringLiteral("此文档的权限不允许编辑文档")});
    QCOMPARE(document->title(), title);
    QCOMPARE(document->pageLayout(), layout);
    QVERIFY(!document->isModified());
}

void TestPropertiesSettingDialog::versionAndIdAreShownWhole_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("pdf version") << QStringLiteral("pdf/minimal-document.pdf") << QStringLiteral("PDF版本:")
                                 << QStringLiteral("1.5");
    QTest::newRow("ofd id") << QStringLiteral("ofd/Page5.ofd") << QStringLiteral("文档ID:")
                            << QStringLiteral("5e07a151ff9847bea6b5e12b9d7c6e9a");
}

// The value beside a field label reads as it is and fits its label.
void TestPropertiesSettingDialog::versionAndIdAreShownWhole()
{
    QFETCH(QString, fixture);
    QFETCH(QString, field);
    QFETCH(QString, value);
    auto document = openCopy(fixture, opentest::work(QStringLiteral("shown.") + QFileInfo(fixture).suffix()));
    QVERIFY(document);
    PropertiesSettingDialog dialog(document.get(), nullptr);
    // The width checks below need real geometry, which the layout settles when the window is
    // shown.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, testwait::kStateTimeout));
    QLabel* shown = nullptr;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text() != field)
            continue;
        // Takes another label with the same parent as the value; this relies on the caption and
        // its value sharing a parent of their own. If several others were there, the last would
        // win.
        for (QLabel* beside : label->parentWidget()->findChildren<QLabel*>())
            if (beside != label)
                shown = beside;
    }
    QVERIFY(shown);
    QCOMPARE(shown->text(), value);
    QVERIFY2(shown->fontMetrics().horizontalAdvance(shown->text()) <= shown->contentsRect().width(),
             qPrintable(QStringLiteral("%1 px wide").arg(shown->width())));
    // QRect::right() is left + width - 1, so in a parent 300 pixels wide the last column inside is
    // 299, and 300 would already be cut off.
    QVERIFY(shown->geometry().right() < shown->parentWidget()->width());
}

// The summary of rights changes with "安全" while the properties stay open.
void TestPropertiesSettingDialog::summaryFollowsTheSecurityDialog()
{
    auto document = openCopy(QStringLiteral("ofd/helloworld.ofd"), opentest::work(QStringLiteral("rights.ofd")));
    QVERIFY(document);
    PropertiesSettingDialog dialog(document.get(), nullptr);
    // Reads the labels afresh at each call, so the same lambda gives the summary before and after
    // the rights change.
    const auto summary = [&dialog] {
        QStringList values;
        for (QLabel* label : dialog.findChildren<QLabel*>(QStringLiteral("permissionValueLabel")))
            values << label->text();
        return values;
    };
    const QString yes = QStringLiteral("允许");
    const QString no = QStringLiteral("不允许");
    QCOMPARE(summary(), (QStringList{yes, yes, yes, yes, yes, yes}));

    // The click on the modify button does not return until the security dialog is closed, so the
    // dialog has to be operated from a timer that ticks in its event loop.
    QTimer driver;
    connect(&driver, &QTimer::timeout, this, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* security = qobject_cast<SecuritySettingDialog*>(widget);
            if (!security || !security->isVisible())
                continue;
            // Qt ignores setChecked(false) on the checked button of an exclusive group, so this
            // relies on these radio buttons being switchable one by one.
            for (QRadioButton* radio : security->findChildren<QRadioButton*>())
                if (radio->text() == QStringLiteral("编辑文档") || radio->text() == QStringLiteral("添加水印"))
                    radio->setChecked(false);
            security->findChild<QToolButton*>(QStringLiteral("applyBtn"))->click();
        }
    });
    driver.start(10);
    dialog.findChild<QToolButton*>(QStringLiteral("modifyPermissionsBtn"))->click();
    driver.stop();
    QVERIFY(!document->permission()->isEditable());
    // Two rights were switched off, so exactly the third and fifth values turn to "不允许" and the
    // other four keep theirs.
    QCOMPARE(summary(), (QStringList{yes, yes, no, yes, no, yes}));
}

// Written out instead of QTEST_MAIN so that the program's own Application is created. Locals are
// destroyed in reverse order, so the test object and the prompts go before the application.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    opentest::DialogPromptsInUse prompts;
    TestPropertiesSettingDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_propertiessettingdialog.moc"
