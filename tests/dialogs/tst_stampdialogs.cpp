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

QString picture(const QString& name)
{
    const QString path = QDir::current().absoluteFilePath(name);
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.save(path);
    return path;
}

QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir::current().absoluteFilePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

QJsonObject fileObject()
{
    QFile file(userConfigPath(QStringLiteral("stampRelative.json")));
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Closes every tip box that shows while it lives and keeps the texts.
class TipCatcher : public QObject {
public:
    TipCatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* tip = qobject_cast<TipMessageBox*>(widget); tip && tip->isVisible()) {
                    for (QLabel* label : tip->findChildren<QLabel*>())
                        texts << label->text();
                    tip->close();
                }
            }
        });
        m_timer.start(20);
    }
    QStringList texts;

private:
    QTimer m_timer;
};

QToolButton* button(QWidget* dialog, const char* name)
{
    return dialog->findChild<QToolButton*>(QString::fromLatin1(name));
}

} // namespace

class StampDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { CustomStampSettings::instance()->setCustomStamps(QJsonArray()); }
    void creatorStoresTheRecord();
    void creatorRefusesPictures_data();
    void creatorRefusesPictures();
    void manageDeletesBrokenStamps();
    void identityIsStored();
};

void StampDialogsTest::creatorStoresTheRecord()
{
    StampCreatorDialog dialog(QString(), QString(), false, -1);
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
    QVERIFY(dialog.choosePicture(path));
    dialog.show();
    dialog.applyButton()->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(fileObject().value("CustomStamps").toArray(),
             (QJsonArray{QJsonObject{{"name", "审核通过"}, {"path", path}}}));
    QVERIFY(StampProvider::instance()->isImageStamp(QStringLiteral("审核通过")));
}

void StampDialogsTest::creatorRefusesPictures_data()
{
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
    dialog.nameField()->setText(QStringLiteral("坏"));
    TipCatcher catcher;
    QVERIFY(!dialog.choosePicture(path));
    QVERIFY2(catcher.texts.join('|').contains(tip), qPrintable(catcher.texts.join('|')));
    QVERIFY(dialog.imagePath().isEmpty());
    QVERIFY(!dialog.applyButton()->isEnabled());
    QVERIFY(CustomStampSettings::instance()->customStamps().isEmpty());
}

void StampDialogsTest::manageDeletesBrokenStamps()
{
    const QString good = picture("good.png");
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
    QCOMPARE(CustomStampSettings::instance()->customStamps(), (QJsonArray{QJsonObject{{"name", "好"}, {"path", good}}}));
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
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("loginName"))->text(), home.mid(home.lastIndexOf('/') + 1));
    name->setText(QStringLiteral("张三"));
    dialog.findChild<QLineEdit*>(QStringLiteral("company"))->setText(QStringLiteral("示例公司"));
    dialog.findChild<QLineEdit*>(QStringLiteral("department"))->setText(QStringLiteral("法务部"));
    dialog.show();
    button(&dialog, "applyBtn")->click();
    QVERIFY(!dialog.isVisible());
    const QJsonObject identity = fileObject().value("SealIdentity").toObject();
    QCOMPARE(identity, (QJsonObject{{"Name", "张三"}, {"Company", "示例公司"}, {"Department", "法务部"}}));
}

QTEST_MAIN(StampDialogsTest)
#include "tst_stampdialogs.moc"
