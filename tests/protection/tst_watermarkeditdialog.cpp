// The watermark edit dialog: fields written by its controls, what it shows on opening, the
// live preview and the single addInfo of "保存".
#include "WatermarkTestSupport.h"
#include "../common/PdfBytes.h"

#include "app/Application.h"
#include "protection/ColorBox.h"
#include "protection/WatermarkEditDialog.h"
#include "protection/WatermarkViewWidget.h"
#include "widgets/MessageBoxes.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTextEdit>
#include <QToolButton>

using namespace historytest;
using F = WatermarkInfo;

namespace {

// Counts only the boxes whose suffix matches, since && leaves seen alone for the others. With "%"
// and nth 1, the first match compares 0 with 1 and raises seen, and the second compares 1 with 1
// and is returned. The result depends on the order in which the dialog creates its children. It is
// nullptr when there are too few matches.
QDoubleSpinBox* boxWithSuffix(QWidget* dialog, const QString& suffix, int nth = 0)
{
    int seen = 0;
    for (QDoubleSpinBox* box : dialog->findChildren<QDoubleSpinBox*>())
        if (box->suffix() == suffix && seen++ == nth)
            return box;
    return nullptr;
}

// Looks the button up by object name, so the names in these tests must match those set in the
// dialog exactly. A name that is not found gives nullptr, which callers use unchecked.
QToolButton* button(QWidget* dialog, const char* name)
{
    return dialog->findChild<QToolButton*>(QLatin1String(name));
}

// A PNG whose header claims the size; its pixels are missing.
QByteArray pngHeader(quint32 width, quint32 height)
{
    // The checksum PNG requires after each chunk, worked out bit by bit. 0u - (crc & 1u) is all
    // ones when the low bit is set and zero otherwise, so the polynomial is mixed in only when a
    // one is shifted out. The quint8 cast stops a byte above 0x7F from being sign-extended into
    // the upper bits.
    auto crc32 = [](const QByteArray& data) {
        quint32 crc = 0xFFFFFFFFu;
        for (char c : data) {
            crc ^= quint8(c);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // PNG numbers are stored high byte first: 30000 is 0x7530 and becomes the bytes 00 00 75 30.
    auto be32 = [](quint32 v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (24 - 8 * i));
        return b;
    };
    // The length 5 is given because the literal holds zero bytes, which would otherwise end it
    // early.
    QByteArray chunk = "IHDR" + be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    // The chunk length 13 counts width, height and the five bytes after them (4 + 4 + 5), not the
    // type name. The checksum does cover the type name, so it is taken over the whole of chunk.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + chunk + be32(crc32(chunk));
}

// Puts the bytes under the given name in the temporary folder, replacing what an earlier run left
// there. The file is closed when the function returns, so the content is complete before a test
// opens the path.
QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir::temp().filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

} // namespace

// Each test builds its own dialog, fills it with loadInfo, works the child widgets as a user would
// and reads the result from info() or the addInfo signal. Widgets are found by suffix, object name
// or visible text, so changing any of these in the dialog breaks the tests. Only the preview and
// placement tests open a document and pass a builder; the others pass nullptr.
class TestWatermarkEditDialog : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this once before the first test and cleanupTestCase once after the last, so all
    // tests share one running worker.
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void distancesInCentimetres_data();
    void distancesInCentimetres();
    void fontStyleButtons();
    void rotationAndOpacity();
    void unknownKindHasEmptyLeftPart();
    void colourFromPopupIsStored();
    void saveEmitsOnce();
    void badPicturesRefused_data();
    void badPicturesRefused();
    void previewShowsWatermark();
    void placementFollowsItsWords_data();
    void placementFollowsItsWords();
    void titleAndBoxesFit();
    void fontNamesReadable();

private:
    windowtest::WorkerThread m_worker;
};

// Distances are stored in points and shown in centimetres, one centimetre being 72 / 2.54 =
// 28.3465 points. Entering 2 must therefore store 56.6929, and 10 must store 283.465: six
// significant digits, not a fixed number of decimals.
void TestWatermarkEditDialog::distancesInCentimetres_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("entered");
    QTest::addColumn<QString>("written");
    QTest::newRow("1 cm") << "28.3465" << "1(cm)" << 2.0 << "56.6929";
    QTest::newRow("1.5 cm") << "42.5197" << "1.5(cm)" << -0.5 << "-14.1732";
    QTest::newRow("zero") << "0" << "0(cm)" << 10.0 << "283.465";
}

void TestWatermarkEditDialog::distancesInCentimetres()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(double, entered);
    QFETCH(QString, written);
    WatermarkEditDialog dialog(nullptr, nullptr);
    WatermarkInfo info = WatermarkInfo::defaultText();
    info[F::VerticalDistance] = stored;
    dialog.loadInfo(info, false, 0, 1);
    // The vertical distance is the first box with this suffix; another "(cm)" box created before
    // it would be picked instead.
    QDoubleSpinBox* vertical = boxWithSuffix(&dialog, QStringLiteral("(cm)"), 0);
    QVERIFY(vertical);
    // Read from the inner line edit because value() would not show how the number is written:
    // "1(cm)", without trailing zeros.
    QCOMPARE(vertical->findChild<QLineEdit*>()->text(), shown);
    // A spin box signals only a real change, so each row enters a value different from the one it
    // loaded.
    vertical->setValue(entered);
    QCOMPARE(dialog.info()[F::VerticalDistance], written);
}

// Follows the style text through a chain of clicks, each starting from the text the previous one
// left, so the order of the steps matters.
void TestWatermarkEditDialog::fontStyleButtons()
{
    WatermarkEditDialog dialog(nullptr, nullptr);
    WatermarkInfo info = WatermarkInfo::defaultText();
    info[F::FontStyle] = QStringLiteral("Bold, Italic");
    dialog.loadInfo(info, false, 0, 1);
    QToolButton* bold = button(&dialog, "text_bold_btn_");
    QToolButton* italic = button(&dialog, "text_italic_btn_");
    QVERIFY(bold->isChecked() && italic->isChecked());
    bold->click();
    QCOMPARE(dialog.info()[F::FontStyle], QStringLiteral("Italic"));
    italic->click();
    QCOMPARE(dialog.info()[F::FontStyle], QString());
    // Switching italic on adds the separator along with the word, even when nothing stands before
    // it. Italic alone can thus read "Italic" or ", Italic", depending on how it was reached, and
    // adding bold to the latter gives the full "Bold, Italic" again.
    italic->click();
    QCOMPARE(dialog.info()[F::FontStyle], QStringLiteral(", Italic"));
    bold->click();
    QCOMPARE(dialog.info()[F::FontStyle], QStringLiteral("Bold, Italic"));
}

void TestWatermarkEditDialog::rotationAndOpacity()
{
    WatermarkEditDialog dialog(nullptr, nullptr);
    WatermarkInfo info = WatermarkInfo::defaultText();
    info[F::Rotation] = QStringLiteral("45.0");
    info[F::Opacity] = QStringLiteral("55.5");
    dialog.loadInfo(info, false, 0, 1);
    QDoubleSpinBox* rotation = boxWithSuffix(&dialog, QStringLiteral("°"));
    QCOMPARE(rotation->value(), 45.0);
    // None of the three preset buttons may claim the loaded 45 degrees. The first one stands for
    // -45, as the click further down shows, so a comparison that ignored the sign would fail here.
    for (int id = 0; id < 3; ++id)
        QVERIFY(!button(&dialog, qPrintable(QStringLiteral("outward_btn_%1").arg(id)))->isChecked());
    // The stored text is written anew from the number, so a whole value comes out as "30" and not
    // in the "45.0" form that was loaded.
    rotation->setValue(30);
    QCOMPARE(dialog.info()[F::Rotation], QStringLiteral("30"));
    button(&dialog, "outward_btn_0")->click();
    QCOMPARE(rotation->value(), -45.0);
    QCOMPARE(dialog.info()[F::Rotation], QStringLiteral("-45"));

    auto* slider = dialog.findChild<QSlider*>();
    // The page scale box has the same suffix and comes first, so opacity is the second match.
    QDoubleSpinBox* opacity = boxWithSuffix(&dialog, QStringLiteral("%"), 1);
    // The slider holds whole numbers only and shows 55, while the box keeps 55.5. Loading must not
    // let the slider's rounded value flow back into the box.
    QCOMPARE(slider->value(), 55);
    QCOMPARE(opacity->value(), 55.5);
    slider->setValue(70);
    QCOMPARE(dialog.info()[F::Opacity], QStringLiteral("70"));
}

void TestWatermarkEditDialog::unknownKindHasEmptyLeftPart()
{
    WatermarkEditDialog dialog(nullptr, nullptr);
    WatermarkInfo info = WatermarkInfo::defaultText();
    info[F::ElementType] = QStringLiteral("emUnknown");
    dialog.loadInfo(info, false, 0, 3);
    // A child reports itself visible only once its window is shown. Without this call the two
    // checks below would pass for any kind of watermark.
    dialog.show();
    QVERIFY(!button(&dialog, "DialogApplyBtn")->isVisible());
    QVERIFY(!button(&dialog, "DialogCancleBtn")->isVisible());
}

void TestWatermarkEditDialog::colourFromPopupIsStored()
{
    WatermarkEditDialog dialog(nullptr, nullptr);
    WatermarkInfo info = WatermarkInfo::defaultText();
    // 16777215 is 0x00FFFFFF, white with alpha 0, so the test starts from a fully transparent
    // colour.
    info[F::TextColorArgb] = QStringLiteral("16777215");
    dialog.loadInfo(info, false, 0, 1);
    dialog.show();
    auto* box = dialog.findChild<ColorBox*>();
    QCOMPARE(box->color().alpha(), 0);
    // Queued before the click below, because the cell has to be picked while that click is still
    // busy with the open menu. The colour is compared as soon as the click returns.
    QTimer::singleShot(0, box, [box] {
        QTRY_VERIFY(box->findChild<QMenu*>(QStringLiteral("menu")));
        // The cells are told apart by the colour in their style sheet; rgb(0,112,192) is the
        // 0x0070C0 expected afterwards.
        for (QPushButton* cell : box->findChild<QMenu*>(QStringLiteral("menu"))->findChildren<QPushButton*>())
            if (cell->styleSheet().contains(QLatin1String("rgb(0,112,192)")))
                cell->click();
    });
    // Direct children only, so that the search finds the box's own button and not one nested
    // deeper, such as a colour cell.
    box->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)->click();
    QCOMPARE(box->color(), QColor(0, 0x70, 0xC0));
    // The colour is stored as a signed 32-bit decimal: 0xFF0070C0 becomes -16748352. The alpha
    // byte is FF, so picking a colour also ends the transparency the record started with.
    QCOMPARE(dialog.info()[F::TextColorArgb], QString::number(qint32(0xFF0070C0u)));
}

void TestWatermarkEditDialog::saveEmitsOnce()
{
    WatermarkEditDialog dialog(nullptr, nullptr);
    QSignalSpy added(&dialog, &WatermarkEditDialog::addInfo);
    const WatermarkInfo info = WatermarkInfo::defaultText();
    dialog.loadInfo(info, true, 0, 1);
    dialog.show();
    dialog.findChild<QTextEdit*>(QStringLiteral("text_textedit_"))->setPlainText(QStringLiteral("机密"));
    // Cancelling must not emit. The dialog is then shown again without a new loadInfo, so the text
    // typed before the cancel is what the save button sends.
    button(&dialog, "DialogCancleBtn")->click();
    QCOMPARE(added.count(), 0);
    dialog.show();
    button(&dialog, "DialogApplyBtn")->click();
    QCOMPARE(added.count(), 1);
    const auto saved = added.at(0).at(0).value<WatermarkInfo>();
    QCOMPARE(saved, info);
    QCOMPARE(saved[F::Text], QStringLiteral("机密"));
    // The second argument tells the receiver whether an existing watermark was edited; it matches
    // the true given to loadInfo.
    QCOMPARE(added.at(0).at(1).toBool(), true);
    QVERIFY(!dialog.isVisible());
}

// The files are made here because QtTest runs the data function before the rows it describes. All
// of them go to the temporary folder, where missing.png is expected not to exist.
void TestWatermarkEditDialog::badPicturesRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");
    QImage small(8, 8, QImage::Format_ARGB32);
    small.fill(Qt::red);
    const QString good = QDir::temp().filePath(QStringLiteral("good.png"));
    small.save(good);
    QTest::newRow("picture") << good << true;
    // Named .png but holding plain text, so a check of the file name alone would accept it.
    QTest::newRow("not an image") << writeFile(QStringLiteral("text.png"), "just some text") << false;
    QTest::newRow("unreadable") << QDir::temp().filePath(QStringLiteral("missing.png")) << false;
    QTest::newRow("folder") << QDir::tempPath() << false;
    // The header is well formed, so the claimed size can be read. At four bytes a pixel it would
    // take 3.6 GB, and the picture has to be refused.
    QTest::newRow("30000 x 30000") << writeFile(QStringLiteral("huge.png"), pngHeader(30000, 30000)) << false;
}

void TestWatermarkEditDialog::badPicturesRefused()
{
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    WatermarkEditDialog dialog(nullptr, nullptr);
    WatermarkInfo info = WatermarkInfo::defaultInfo(WatermarkInfo::ImageKind);
    // A marker that differs from every tested path, so the checks below can tell that a refused
    // picture left both the record and the path box as they were.
    info[F::FilePath] = QStringLiteral("before.png");
    dialog.loadInfo(info, false, 0, 1);
    // Has to exist before setImageFile is called, so that it is there when the message for a
    // refused picture comes up.
    windowtest::BoxAnswerer tips;
    QCOMPARE(dialog.setImageFile(path), accepted);
    QTRY_COMPARE(tips.tips().size(), accepted ? 0 : 1);
    QCOMPARE(dialog.info()[F::FilePath], accepted ? path : QStringLiteral("before.png"));
    QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("file_path_lineedit_"))->text(),
             accepted ? path : QStringLiteral("before.png"));
}

// Needs a real document and a builder made for it, as the preview renders an actual page with the
// watermark on it.
void TestWatermarkEditDialog::previewShowsWatermark()
{
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), 1));
    auto builder = std::make_shared<WatermarkCreate>();
    builder->initFactory(open.document.get(), true);
    WatermarkEditDialog dialog(builder, nullptr);
    WatermarkInfo info = WatermarkInfo::defaultText();
    info[F::Text] = QStringLiteral("预览");
    info[F::FontSize] = QStringLiteral("72");
    // Connected before loadInfo, which sets off the rendering, so that no update is missed.
    QSignalSpy rendered(dialog.preview(), &WatermarkViewWidget::pixmapUpdated);
    // Page index 1 of 4 pages, counted from zero: the preview has to open on the second page and
    // not on the first.
    dialog.loadInfo(info, false, 1, 4);
    QVERIFY(rendered.wait(testwait::kStateTimeout));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.preview()->pixmap().isNull(), testwait::kStateTimeout);
    DocumentWorker::instance()->flushGlobalQueue();
    // Exactly one record: the watermark being edited must not pile up in the preview when it is
    // drawn again.
    QCOMPARE(dialog.preview()->addInfos().size(), 1);
    QCOMPARE(dialog.preview()->addInfos().first()[F::Text], QStringLiteral("预览"));
    QCOMPARE(dialog.preview()->pageIndex(), 1);
}

void TestWatermarkEditDialog::placementFollowsItsWords_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("behind");
    QTest::addColumn<bool>("seen");
    QTest::newRow("on top") << QStringLiteral("在页面上方看") << QStringLiteral("false") << true;
    QTest::newRow("behind") << QStringLiteral("在页面后面看") << QStringLiteral("true") << false;
}

// A black text watermark on a page painted all over in opaque grey: seen on top of the page,
// hidden behind it, as the choice says.
void TestWatermarkEditDialog::placementFollowsItsWords()
{
    QFETCH(QString, choice);
    QFETCH(QString, behind);
    QFETCH(bool, seen);
    // Grey 0.8 is about 204 of 255, well above the limit of 100 used by dark, so the bare page
    // counts no dark pixel. The rectangle fills the whole 200 by 200 page, leaving no gap through
    // which a watermark behind it could show.
    const QByteArray grey = "0.8 g 0 0 200 200 re f";
    const QByteArray pdf = pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                           "<< /Length " + QByteArray::number(grey.size()) + " >>\nstream\n" + grey +
                                               "\nendstream"});
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("grey.pdf"), 2, pdf));
    DocumentDetail* document = open.document.get();
    // Counts pixels darker than 100 of 255; each comparison adds 0 or 1. Only the black watermark
    // text can contribute.
    const auto dark = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qGray(image.pixel(x, y)) < 100;
        return count;
    };
    const QImage plain = watermarktest::pageImage(document);
    QVERIFY(!plain.isNull());
    QCOMPARE(dark(plain), 0);

    auto builder = std::make_shared<WatermarkCreate>();
    builder->initFactory(document, true);
    WatermarkInfo saved;
    {
        // Lives in its own block, so the dialog is gone before its record is written to the
        // document; only saved is carried on.
        WatermarkEditDialog dialog(builder, nullptr);
        dialog.loadInfo(WatermarkInfo::defaultText(), false, 0, 1);
        QVERIFY(dialog.findChild<QRadioButton*>() != nullptr);
        // A new watermark lies behind the content, and says so.
        QRadioButton* chosen = nullptr;
        for (QRadioButton* radio : dialog.findChildren<QRadioButton*>()) {
            if (radio->text() == QStringLiteral("在页面后面看"))
                QVERIFY(radio->isChecked());
            if (radio->text() == choice)
                chosen = radio;
        }
        QVERIFY(chosen);
        dialog.findChild<QTextEdit*>(QStringLiteral("text_textedit_"))->setPlainText(QStringLiteral("机密"));
        // In the "behind" row this button is already checked, so the row also covers saving a
        // default that the click does not change. In the "on top" row the click switches the
        // choice.
        chosen->click();
        QSignalSpy added(&dialog, &WatermarkEditDialog::addInfo);
        button(&dialog, "DialogApplyBtn")->click();
        QCOMPARE(added.count(), 1);
        saved = added.first().first().value<WatermarkInfo>();
    }
    QCOMPARE(saved[F::AppearBehind], behind);
    watermarktest::addAsDialog(document, {saved});
    // The page may be drawn only after the added watermark has settled in the document; an earlier
    // picture could still show the plain page.
    QVERIFY(open.settle());
    const QImage drawn = watermarktest::pageImage(document);
    QVERIFY(!drawn.isNull());
    // The count may exceed 100 only when the text lies on top. The margin keeps a few stray pixels
    // from deciding the result.
    QCOMPARE(dark(drawn) > 100, seen);

    // Opened again, the dialog shows the choice that was made.
    WatermarkEditDialog again(builder, nullptr);
    // The record comes from the document and not from saved, so the choice must survive being
    // written and read back. value(0) gives an empty record if nothing is listed.
    again.loadInfo(watermarktest::listed(document).value(0), true, 0, 1);
    for (QRadioButton* radio : again.findChildren<QRadioButton*>())
        if (radio->text() == choice)
            QVERIFY(radio->isChecked());
}

// Editing a watermark is not creating a template; the rotation and opacity boxes show their
// whole values.
void TestWatermarkEditDialog::titleAndBoxesFit()
{
    const auto titled = [](QWidget* dialog, const QString& text) {
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->text() == text)
                return true;
        return false;
    };
    WatermarkInfo info = WatermarkInfo::defaultText();
    // Three digits here and a sign with three digits below make long texts for the two boxes,
    // which is what the width check needs.
    info[F::Opacity] = QStringLiteral("100");
    info[F::Rotation] = QStringLiteral("-360");
    WatermarkEditDialog creating(nullptr, nullptr);
    // The second argument chooses the title: false for creating, true for editing.
    creating.loadInfo(info, false, 0, 0);
    QVERIFY(titled(&creating, QStringLiteral("创建水印模板")));
    WatermarkEditDialog dialog(nullptr, nullptr);
    dialog.loadInfo(info, true, 0, 0);
    QVERIFY(titled(&dialog, QStringLiteral("编辑水印")));
    QVERIFY(!titled(&dialog, QStringLiteral("创建水印模板")));
    dialog.show();
    // The boxes get their final width when the window is laid out, so measuring has to wait until
    // it is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, testwait::kStateTimeout));
    for (const QString& suffix : {QStringLiteral("%"), QStringLiteral("°")}) {
        // The page scale box shares the opacity box's suffix.
        QDoubleSpinBox* box = boxWithSuffix(&dialog, suffix);
        // Checking the object name makes this work whichever of the two "%" boxes is found first.
        if (box && box->objectName() == QLatin1String("outward_page_dspinbox_"))
            box = boxWithSuffix(&dialog, suffix, 1);
        QVERIFY(box);
        QLineEdit* edit = box->findChild<QLineEdit*>();
        QCOMPARE(edit->text(), suffix == QLatin1String("%") ? QStringLiteral("100%") : QStringLiteral("-360°"));
        // Leaves 4 pixels of the line edit free, so the text may not merely touch the edge.
        QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->text()) <= edit->width() - 4,
                 qPrintable(QStringLiteral("%1 in %2 px").arg(edit->text()).arg(edit->width())));
    }
}

// The font list and a new text watermark name families without a foundry suffix, each once;
// a stored family with one shows by its name.
void TestWatermarkEditDialog::fontNamesReadable()
{
    // Matches a bracketed tail at the very end of a name, as in "C059 [UKWN]".
    const QRegularExpression foundry(QStringLiteral("\\[.*\\]$"));
    QVERIFY(!WatermarkInfo::defaultText()[F::FontFamilyName].contains(foundry));
    WatermarkEditDialog dialog(nullptr, nullptr);
    WatermarkInfo info = WatermarkInfo::defaultText();
    const QStringList suffixed = QFontDatabase().families().filter(foundry);
    // Whether such a family exists depends on the installed fonts. Without one the default font
    // stays, and the checks on the list still count.
    if (!suffixed.isEmpty())
        info[F::FontFamilyName] = suffixed.first();
    dialog.loadInfo(info, false, 0, 1);
    auto* fonts = dialog.findChild<QComboBox*>(QStringLiteral("textFontCombox_"));
    QVERIFY(fonts);
    QStringList listed;
    for (int i = 0; i < fonts->count(); ++i)
        listed << fonts->itemText(i);
    QVERIFY(!listed.isEmpty());
    // removeDuplicates returns how many entries it removed, so 0 means that each family was listed
    // once.
    QCOMPARE(listed.removeDuplicates(), 0);
    QCOMPARE(listed.filter(foundry), QStringList());
    QVERIFY(!fonts->currentText().contains(foundry));
}

// Written out instead of using QTEST_MAIN because the tests run under the program's own
// Application, which must exist before any widget is made.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestWatermarkEditDialog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_watermarkeditdialog.moc"
