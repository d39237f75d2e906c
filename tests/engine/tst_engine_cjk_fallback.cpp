// Converting OFD text to PDF where the only CJK faces installed cannot be written into a PDF:
// every character keeps its own text, also those drawn with no glyph of their own.
#include "OfdTestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

using namespace enginetest;
using namespace nsKestrum;

namespace {

// Runs one conversion under a font configuration of its own, so that the outcome doesn't depend on
// what else the machine has installed. The path starts in main, which writes the configuration and
// sets the environment variable before the engine can look up a font. The test then builds an OFD
// page in memory, saves it as PDF and reads both back through text selectors, comparing characters
// first and positions second. It is skipped when either font folder is missing.
const char* const kCffCjkFolder = "/usr/share/fonts/opentype/noto";
const char* const kLatinFolder = "/usr/share/fonts/truetype/dejavu";

// A font configuration with the CFF CJK faces and a Latin TrueType family only; set before any
// font is looked up.
QTemporaryDir* fontSet()
{
    // Static, so the folder with the configuration and its cache stays until the process ends;
    // fonts may be looked up at any time during the test.
    static QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("fonts.conf")));
    if (config.open(QIODevice::WriteOnly)) {
        config.write("<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
                     "<dir>" + QByteArray(kCffCjkFolder) + "</dir><dir>" + QByteArray(kLatinFolder) + "</dir>"
                     "<cachedir>" + dir.filePath(QStringLiteral("cache")).toUtf8() + "</cachedir></fontconfig>");
        config.close();
        qputenv("FONTCONFIG_FILE", config.fileName().toUtf8());
    }
    return &dir;
}

PdfAutoPtr<IPDFTextSelector> selectorOf(IPDFDocument* doc)
{
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
    // A missing page gives a null selector, which pageText turns into empty text.
    return PdfAutoPtr<IPDFTextSelector>(page ? page->GetTextSelector() : nullptr);
}

QString pageText(IPDFDocument* doc)
{
    auto selector = selectorOf(doc);
    return selector ? toQString(selector->GetText(0, selector->GetCharCount())).remove(QRegularExpression("\\s"))
                    : QString();
}

} // namespace

class TestCjkFallback : public FactoryTest {
    Q_OBJECT

private slots:
    void charactersKeepTheirText()
    {
        if (!QDir(QString::fromLatin1(kCffCjkFolder)).exists() || !QDir(QString::fromLatin1(kLatinFolder)).exists())
            QSKIP("the CJK and Latin font folders are not installed");
        // Six Han characters, three Latin letters and one private use character, ten in all. The
        // DeltaX below repeats a step of 6 mm nine times, one for each gap, so a change in length
        // needs a new count.
        const QString text = QStringLiteral("你好世界汉字ABC\uE000");
        const QByteArray content = "<ofd:TextObject ID=\"9\" Boundary=\"0 0 100 40\" Font=\"2\" Size=\"5\">"
                                   "<ofd:TextCode X=\"2\" Y=\"20\" DeltaX=\"g 9 6\">" + text.toUtf8() +
                                   "</ofd:TextCode></ofd:TextObject>";
        auto ofd = open(zipArchive(ofdFiles(content, QByteArray(), "0 0 100 40")));
        QVERIFY(ofd);
        QCOMPARE(pageText(ofd.get()), text);

        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> stream(raw);
        QVERIFY(ofd->SaveAsPdf(stream.get(), 0, nullptr));
        auto pdf = open(raw->data());
        QVERIFY(pdf);
        QCOMPARE(pageText(pdf.get()), text);
        // The glyphs after them stay in their places.
        auto before = selectorOf(ofd.get()), after = selectorOf(pdf.get());
        const QString beforeText = toQString(before->GetText(0, before->GetCharCount()));
        const QString afterText = toQString(after->GetText(0, after->GetCharCount()));
        // A is the seventh character and starts at 2 + 6 * 6 = 38 mm, about 107.7 points. Its
        // index is looked up in each text separately, because the two may differ in white space.
        for (QChar c : {QLatin1Char('A'), QLatin1Char('B'), QLatin1Char('C')}) {
            const float was = before->GetCharBox(beforeText.indexOf(c)).left;
            const float is = after->GetCharBox(afterText.indexOf(c)).left;
            QVERIFY2(qAbs(is - was) < 1, qPrintable(QStringLiteral("%1: %2 %3").arg(c).arg(is).arg(was)));
        }
    }
};

int main(int argc, char** argv)
{
    // This must come before the application object and the test, which is why main is written out
    // here.
    QTemporaryDir* fonts = fontSet();
    QCoreApplication app(argc, argv);
    TestCjkFallback test;
    const int result = QTest::qExec(&test, argc, argv);
    Q_UNUSED(fonts);
    return result;
}

#include "tst_engine_cjk_fallback.moc"
