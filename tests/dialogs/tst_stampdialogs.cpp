// The custom stamp dialogs: what they store in "stampRelative.json" and the catalogue, and the
// pictures they refuse.
#include "annotation/StampProvider.h"
#include "app/CustomStampSettings.h"
#include "app/FileUtils.h"
#include "dialogs/StampCreatorDialog.h"
#include "dialogs/StampIdentityEditDialog.h"
#include "dialogs/StampManageDialog.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// Writes a 60 x 40 blue picture into the current folder and returns its absolute path, which the
// tests later compare with the "path" of a stored record. No format is passed to save(), so Qt
// picks it from the suffix of the name.
QString picture(const QString& name)
{
    const QString path = QDir::current().absoluteFilePath(name);
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.save(path);
    return path;
}

// The bytes go in unchanged, so a name ending in .png can hold plain text. Truncate drops what an
// earlier run left there, and the QFile closes on return, so the content is on disk before a
// caller uses the path.
QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir::current().absoluteFilePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

// Reads the settings file itself instead of asking CustomStampSettings, so a check on the result
// shows that a change was written out and not only held in memory. An absent or unparsable file
// gives an empty object.
QJsonObject fileObject()
{
    QFile file(userConfigPath(QStringLiteral("stampRelative.json")));
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Closes every tip box that shows while it lives and keeps the texts.
class TipCatcher : public QObject {
public:
    // Polls with a timer because a tip box that runs its own event loop would hold up the test's
    // next statement, while the timer still fires inside that loop. Create the catcher before the
    // call that raises the tip.
    TipCatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                // Hidden boxes are skipped, so a tip that was closed but still exists is not
                // recorded again at the next tick.
                if (auto* tip = qobject_cast<TipMessageBox*>(widget); tip && tip->isVisible()) {
                    // Takes the text of each label in the box, not just the message, so the tests
                    // join the list and search it with contains(). The texts are read before
                    // close(), which may destroy the box and its labels.
                    for (QLabel* label : tip->findChildren<QLabel*>())
                        texts << label->text();
                    tip->close();
                }
            }
        });
        m_timer.start(20);
    }
    // One entry per label, not per tip. An empty list is how a test tells that a record was stored
    // without complaint.
    QStringList texts;

private:
    QTimer m_timer;
};

// The name is the widget's object name, so it has to match what the dialog sets. The result is
// null when the dialog has no tool button of that name.
QToolButton* button(QWidget* dialog, const char* name)
{
    return dialog->findChild<QToolButton*>(QString::fromLatin1(name));
}

} // namespace

// The tests work on the CustomStampSettings singleton and its file, so they share state within the
// process. Most fill the stamp list first, drive a dialog through its widgets and then compare the
// singleton, the file or both.
class StampDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so stamps stored
    // by one row cannot count against the limit or the used names of the next.
    void init() { CustomStampSettings::instance()->setCustomStamps(QJsonArray()); }
    void creatorStoresTheRecord();
    void creatorRefusesPictures_data();
    void creatorRefusesPictures();
    void creatorKeepsToTheListsLimits_data();
    void creatorKeepsToTheListsLimits();
    void creatorRefusesUsedNames_data();
    void creatorRefusesUsedNames();
    void manageDeletesBrokenStamps();
    void identityIsStored();
};

void StampDialogsTest::creatorStoresTheRecord()
{
    // An empty name and path with false and -1 open the creator for a new stamp. Editing passes
    // the stored name and path, true and the record's index instead.
    StampCreatorDialog dialog(QString(), QString(), false, -1);
    // Apply needs both a name and a picture. The steps below take each one away in turn and expect
    // the button to go grey again.
    QVERIFY(!dialog.applyButton()->isEnabled());
    dialog.nameField()->setText(QStringLiteral("审核通过"));
    QVERIFY(!dialog.applyButton()->isEnabled());
    const QString path = picture("passed.png");
    QVERIFY(dialog.choosePicture(path));
    QVERIFY(dialog.applyButton()->isEnabled());
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("previewPixmapLabel")) != nullptr, true);
    dialog.nameField()->clear();
    QVERIFY(!dialog.applyButton()->isEnabled());
    dialog.nameField()->setText(QStringLiteral("审核通过"));
    // A cancelled second choice empties the path but keeps the preview.
    QVERIFY(dialog.choosePicture(QString()));
    QVERIFY(!dialog.applyButton()->isEnabled());
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("previewPixmapLabel")));
    // The picture has to be chosen again, since the cancelled choice emptied the path and click()
    // does nothing on a disabled button.
    QVERIFY(dialog.choosePicture(path));
    // Without show() the dialog would be invisible from the start, and the check after the click
    // would pass even if apply had not closed it.
    dialog.show();
    dialog.applyButton()->click();
    QVERIFY(!dialog.isVisible());
    // Compares the whole array, so a second record or an extra key in the record fails too. The
    // parentheses around the expected value keep its commas from splitting the macro's arguments.
    QCOMPARE(fileObject().value("CustomStamps").toArray(),
             (QJsonArray{QJsonObject{{"name", "审核通过"}, {"path", path}}}));
    QVERIFY(StampProvider::instance()->isImageStamp(QStringLiteral("审核通过")));
}

void StampDialogsTest::creatorRefusesPictures_data()
{
    // Each row gives a path and a piece of the tip it must raise. The "huge" file holds a header
    // and no pixel data, yet its tip must speak of the size: 30000 x 30000 is 900 million pixels,
    // so the claimed size has to be judged before the picture is decoded.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("tip");
    QTest::newRow("text file") << writeFile("words.png", "no picture in here") << "不是可用的图片";
    QTest::newRow("missing") << QDir::current().absoluteFilePath("missing.png") << "不是可用的图片";
    // The header alone claims 30000 x 30000 pixels.
    QTest::newRow("huge") << writeFile("huge.pbm", "P4\n30000 30000\n") << "过大";
}

void StampDialogsTest::creatorRefusesPictures()
{
    QFETCH(QString, path);
    QFETCH(QString, tip);
    StampCreatorDialog dialog(QString(), QString(), false, -1);
    // With a name set, the refused picture is the only reason left for the apply button to stay
    // disabled.
    dialog.nameField()->setText(QStringLiteral("坏"));
    TipCatcher catcher;
    // A refused picture returns false, whereas the cancelled choice in creatorStoresTheRecord
    // returns true although it leaves the path empty as well.
    QVERIFY(!dialog.choosePicture(path));
    QVERIFY2(catcher.texts.join('|').contains(tip), qPrintable(catcher.texts.join('|')));
    QVERIFY(dialog.imagePath().isEmpty());
    QVERIFY(!dialog.applyButton()->isEnabled());
    QVERIFY(CustomStampSettings::instance()->customStamps().isEmpty());
}

void StampDialogsTest::creatorKeepsToTheListsLimits_data()
{
    QTest::addColumn<int>("existing");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<QString>("tip"); // empty: stored
    QTest::newRow("name at the limit") << 0 << false << CustomStampSettings::kMaxNameLength << "";
    QTest::newRow("name past the limit") << 0 << false << CustomStampSettings::kMaxNameLength + 1 << "名称过长";
    // With 3 existing stamps the test edits index 3 / 2 = 1, so the length limit is shown to hold
    // for edits as well as for new stamps.
    QTest::newRow("edited name past the limit") << 3 << true << CustomStampSettings::kMaxNameLength + 1 << "名称过长";
    // One below the maximum still leaves room: with the 1000 named in the tip, 999 stamps plus the
    // new one just fill the list.
    QTest::newRow("last stamp the list keeps") << CustomStampSettings::kMaxStamps - 1 << false << 4 << "";
    QTest::newRow("one stamp more") << CustomStampSettings::kMaxStamps << false << 4 << "已达1000个";
    // An edit replaces a record and does not lengthen the list, so a full list must not block it.
    QTest::newRow("edit of a full list") << CustomStampSettings::kMaxStamps << true << 4 << "";
}

// What the creator stores is what the list reads back; a record past its limits is refused
// with a tip and the creator stays open.
void StampDialogsTest::creatorKeepsToTheListsLimits()
{
    QFETCH(int, existing);
    QFETCH(bool, edit);
    QFETCH(int, nameLength);
    QFETCH(QString, tip);
    const QString path = picture("limit.png");
    QJsonArray stamps;
    for (int i = 0; i < existing; ++i)
        stamps.append(QJsonObject{{"name", QStringLiteral("章%1").arg(i)}, {"path", path}});
    CustomStampSettings::instance()->setCustomStamps(stamps);
    // Guards the setup: if the settings dropped records of a full list here, the limit rows would
    // start from the wrong count.
    QCOMPARE(CustomStampSettings::instance()->customStamps().size(), existing);

    // Picks a record in the middle, 500 of 1000 for example, so that an edit written to the front
    // or the end of the list would be noticed.
    const int index = edit ? existing / 2 : -1;
    StampCreatorDialog dialog(edit ? QStringLiteral("章%1").arg(index) : QString(), edit ? path : QString(), edit, index);
    // Repeats one character that takes a single QChar but three bytes in UTF-8. A limit counted in
    // bytes would therefore refuse the row that is exactly at the limit.
    const QString name = QString(nameLength, QChar(0x7AE0));
    dialog.nameField()->setText(name);
    // The picture is accepted even in the rows that end in a refusal; name length and stamp count
    // are judged when apply is clicked.
    QVERIFY(dialog.choosePicture(path));
    dialog.show();
    TipCatcher catcher;
    dialog.applyButton()->click();
    const QJsonArray kept = CustomStampSettings::instance()->customStamps();
    if (!tip.isEmpty()) {
        QVERIFY2(catcher.texts.join('|').contains(tip), qPrintable(catcher.texts.join('|')));
        QVERIFY(dialog.isVisible());
        // A refusal must leave both the list in memory and the file exactly as the setup stored
        // them.
        QCOMPARE(kept, stamps);
        QCOMPARE(fileObject().value("CustomStamps").toArray(), stamps);
        return;
    }
    QVERIFY2(catcher.texts.isEmpty(), qPrintable(catcher.texts.join('|')));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(kept.size(), edit ? existing : existing + 1);
    // An edited record stays at its index, while a new one is appended, at index 3 after three
    // existing stamps for example.
    QCOMPARE(kept.at(edit ? index : existing).toObject(), (QJsonObject{{"name", name}, {"path", path}}));
    QVERIFY(StampProvider::instance()->isImageStamp(name));
}

void StampDialogsTest::creatorRefusesUsedNames_data()
{
    // Indexes the two records the test stores: 0 is "印" and 1 is "Logo".
    QTest::addColumn<int>("editIndex"); // -1 creates
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tip"); // empty: stored
    QTest::newRow("another custom stamp's") << -1 << "印" << "已有名为“印”的自定义图章";
    // Differs from the stored "Logo" only in case, so names are compared without regard to it. The
    // tip quotes the name as typed, not as stored.
    QTest::newRow("another custom stamp's, other case") << -1 << "LOGO" << "已有名为“LOGO”的自定义图章";
    QTest::newRow("standard caption") << -1 << "已批准" << "标准图章的名称";
    QTest::newRow("standard key") << -1 << "Approve" << "标准图章的名称";
    QTest::newRow("standard key in capitals") << -1 << "CONFIDENTIAL" << "标准图章的名称";
    QTest::newRow("dynamic key") << -1 << "Authorized" << "标准图章的名称";
    QTest::newRow("dynamic fourth key") << -1 << "dynamic-已修订" << "标准图章的名称";
    QTest::newRow("unused") << -1 << "新印" << "";
    QTest::newRow("edit onto another record's") << 1 << "印" << "已有名为“印”的自定义图章";
    QTest::newRow("edit onto a standard one") << 0 << "草稿" << "标准图章的名称";
    // The record being edited must be left out of the search for used names, or saving it under
    // its own name would be refused.
    QTest::newRow("edit keeping its own name") << 0 << "印" << "";
    // Goes from "Logo" to "logo". The new spelling must also reach the list, as the test compares
    // the stored name exactly.
    QTest::newRow("edit changing its own case") << 1 << "logo" << "";
}

// A name that a stamp answers to already would place the other stamp's picture: the creator
// refuses it with a tip and stores nothing.
void StampDialogsTest::creatorRefusesUsedNames()
{
    QFETCH(int, editIndex);
    QFETCH(QString, name);
    QFETCH(QString, tip);
    const QString path = picture("used.png");
    const QJsonArray stamps{QJsonObject{{"name", "印"}, {"path", path}}, QJsonObject{{"name", "Logo"}, {"path", path}}};
    CustomStampSettings::instance()->setCustomStamps(stamps);
    const bool edit = editIndex >= 0;
    StampCreatorDialog dialog(edit ? stamps.at(editIndex).toObject().value("name").toString() : QString(),
                              edit ? path : QString(), edit, editIndex);
    dialog.nameField()->setText(name);
    QVERIFY(dialog.choosePicture(path));
    dialog.show();
    TipCatcher catcher;
    dialog.applyButton()->click();
    if (!tip.isEmpty()) {
        QVERIFY2(catcher.texts.join('|').contains(tip), qPrintable(catcher.texts.join('|')));
        QVERIFY(dialog.isVisible());
        QCOMPARE(CustomStampSettings::instance()->customStamps(), stamps);
        // A standard stamp keeps answering with its template.
        if (StampProvider::isBuiltInName(name))
            QVERIFY(StampProvider::instance()->isPathStamp(name));
        return;
    }
    QVERIFY2(catcher.texts.isEmpty(), qPrintable(catcher.texts.join('|')));
    QVERIFY(!dialog.isVisible());
    const QJsonArray kept = CustomStampSettings::instance()->customStamps();
    QCOMPARE(kept.size(), edit ? 2 : 3);
    // The two setup records hold indexes 0 and 1, so a newly created stamp is found at 2.
    QCOMPARE(kept.at(edit ? editIndex : 2).toObject().value("name").toString(), name);
    QVERIFY(StampProvider::instance()->isImageStamp(name));
}

void StampDialogsTest::manageDeletesBrokenStamps()
{
    const QString good = picture("good.png");
    // Only the middle record has a usable picture: the first path has no file and the last file
    // holds text. The dialog must still list all three, so that broken stamps can be deleted.
    CustomStampSettings::instance()->setCustomStamps(
        QJsonArray{QJsonObject{{"name", "缺"}, {"path", QDir::current().absoluteFilePath("gone.png")}},
                   QJsonObject{{"name", "好"}, {"path", good}},
                   QJsonObject{{"name", "文"}, {"path", writeFile("text.png", "words")}}});
    StampManageDialog dialog(nullptr);
    dialog.show();
    QCOMPARE(dialog.list()->count(), 3);
    QVERIFY(!button(&dialog, "editBtn")->isEnabled());
    QVERIFY(!button(&dialog, "deleteBtn")->isEnabled());

    // A picture that is gone shows an empty preview.
    dialog.list()->setCurrentRow(0);
    // Sends a real click through the viewport, in whose coordinates visualItemRect() answers. The
    // preview is then told apart by its object name.
    QTest::mouseClick(dialog.list()->viewport(), Qt::LeftButton, {},
                      dialog.list()->visualItemRect(dialog.list()->item(0)).center());
    QCOMPARE(dialog.preview()->objectName(), QStringLiteral("emptyBackGround"));
    QTest::mouseClick(dialog.list()->viewport(), Qt::LeftButton, {},
                      dialog.list()->visualItemRect(dialog.list()->item(1)).center());
    QCOMPARE(dialog.preview()->objectName(), QStringLiteral("previewPixmapLabel"));

    // The last row deleted selects the new last row; the first deleted selects the new first.
    dialog.list()->setCurrentRow(2);
    button(&dialog, "deleteBtn")->click();
    QCOMPARE(dialog.list()->count(), 2);
    QCOMPARE(dialog.list()->currentRow(), 1);
    dialog.list()->setCurrentRow(0);
    button(&dialog, "deleteBtn")->click();
    QCOMPARE(dialog.list()->currentRow(), 0);
    QCOMPARE(dialog.list()->item(0)->text(), QStringLiteral("好"));
    // The list is stored with each deletion; no apply step follows.
    QCOMPARE(CustomStampSettings::instance()->customStamps(), (QJsonArray{QJsonObject{{"name", "好"}, {"path", good}}}));
    // Makes no new selection first: it relies on the row that the previous deletion left current.
    button(&dialog, "deleteBtn")->click();
    QCOMPARE(dialog.list()->count(), 0);
    QVERIFY(!button(&dialog, "editBtn")->isEnabled());
    QVERIFY(!button(&dialog, "deleteBtn")->isEnabled());
    QCOMPARE(dialog.preview()->objectName(), QStringLiteral("emptyBackGround"));
    QVERIFY(fileObject().value("CustomStamps").toArray().isEmpty());
}

void StampDialogsTest::identityIsStored()
{
    CustomStampSettings::instance()->setSealIdentity({QStringLiteral("旧名"), QString(), QString()});
    StampIdentityEditDialog dialog(nullptr);
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("name"));
    QCOMPARE(name->text(), QStringLiteral("旧名"));
    const QString home = QDir::homePath();
    // The expected login name is the last part of the home path, so "/home/user" gives "user".
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("loginName"))->text(), home.mid(home.lastIndexOf('/') + 1));
    name->setText(QStringLiteral("张三"));
    dialog.findChild<QLineEdit*>(QStringLiteral("company"))->setText(QStringLiteral("示例公司"));
    dialog.findChild<QLineEdit*>(QStringLiteral("department"))->setText(QStringLiteral("法务部"));
    dialog.show();
    button(&dialog, "applyBtn")->click();
    QVERIFY(!dialog.isVisible());
    const QJsonObject identity = fileObject().value("SealIdentity").toObject();
    // The exact comparison also shows that the login name, though displayed, is not stored.
    QCOMPARE(identity, (QJsonObject{{"Name", "张三"}, {"Company", "示例公司"}, {"Department", "法务部"}}));
}

QTEST_MAIN(StampDialogsTest)
#include "tst_stampdialogs.moc"
