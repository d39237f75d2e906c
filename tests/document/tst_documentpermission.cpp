/*
 * Checks which rights and validity dates a DocumentPermission reports for PDF and OFD documents,
 * when its setters signal, and what apply() hands back to the engine document. Tests that need a
 * document get one from open(), then look at the document's own permission object or at a fresh
 * one from reread(). The difference matters: the first may hold changes kept in memory, while the
 * second shows what the engine document holds now. The OFD tests also write to the engine's
 * security object directly, to set up a state or to prove that apply() overwrites it.
 */
#include "OpenTestSupport.h"

#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/PdfConversions.h"
#include "document/PdfValueObjects.h"

#include <QtTest>

using namespace opentest;
using nsKestrum::IOFDSecurity;
using nsKestrum::IPDFByteString;
using nsKestrum::PdfAutoPtr;
using Flags = DocumentPermission::Permissions;

// Lets the flag set travel in a QVariant, which QTest::addColumn and QFETCH need for the
// "expected" columns below.
Q_DECLARE_METATYPE(DocumentPermission::Permissions)

class TestDocumentPermission : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void fixtures_data();
    void fixtures();
    void ofdKinds_data();
    void ofdKinds();
    void ofdValidityPeriod();
    void settersSignalOnlyChanges();
    void outsideThePeriodNothingIsPermitted();
    void applyOfdWritesEverything();
    void applyPdfWritesNothing();
    void noEngineDocumentPermitsNothing();

private:
    std::unique_ptr<DocumentDetail> open(const QString& path);
    // The PdfAutoPtr holds the pointer the engine returns, so callers need no release of their
    // own. What they write through it shows up in the next reread().
    static PdfAutoPtr<IOFDSecurity> ofdSecurity(DocumentDetail* document)
    {
        return PdfAutoPtr<IOFDSecurity>(document->pdfDocument()->GetOfdSecurity());
    }
    // A fresh object read from the engine document as it is now.
    static std::unique_ptr<DocumentPermission> reread(DocumentDetail* document)
    {
        auto permission = std::make_unique<DocumentPermission>(document);
        // Leaves the unique_ptr as the only owner. A QObject parent would delete the object too if
        // it were destroyed first.
        permission->setParent(nullptr);
        permission->load();
        return permission;
    }

    WorkerThread m_worker;
};

void TestDocumentPermission::initTestCase()
{
    // initTestCase runs once before the first test, so the thread is already running when any test
    // opens a document.
    m_worker.start();
}

void TestDocumentPermission::cleanupTestCase()
{
    m_worker.stop();
}

// Returns the opened document, owned by the caller, or null if the open was refused or ended with
// a result other than 1. Callers check for null before they use it.
std::unique_ptr<DocumentDetail> TestDocumentPermission::open(const QString& path)
{
    auto document = std::make_unique<DocumentDetail>(nullptr);
    // The spy is connected before the open starts, so that a result sent early is not missed.
    QSignalSpy spy(document.get(), &DocumentDetail::openResultNotify);
    ModalDriver driver;
    // The answer has to be in place before openDocument can ask for a password. The same answer is
    // set up for documents without one, which must open all the same.
    driver.answer(ModalDriver::typePassword(QStringLiteral("openpassword")));
    if (!document->openDocument(path, false) || waitForOpenResult(spy) != 1)
        return nullptr;
    return document;
}

void TestDocumentPermission::fixtures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Flags>("expected");

    // The PDF words are read by their bits. -1340, for example, lacks 1339 = 1024 + 256 + 32 + 16
    // + 8 + 2 + 1: assembling, form filling, annotating, copying and modifying, plus two reserved
    // bits. Bits 4, 512 and 2048 stay set, which gives print, accessibility and high quality
    // print. Signing is not in this set, so the PDF rows also expect isSignaturable() to be false.
    const Flags all(DocumentPermission::kEdit | DocumentPermission::kExport | DocumentPermission::kPrint
                    | DocumentPermission::kAnnot | DocumentPermission::kWatermark | DocumentPermission::kCopy
                    | DocumentPermission::kFillForm | DocumentPermission::kAccessiblity
                    | DocumentPermission::kAssemble | DocumentPermission::kHighResPrint);
    const QString data = QStringLiteral(LEXVANE_TEST_DATA_DIR "/document/");

    // PDF: the permission word -1 allows everything but signing.
    QTest::newRow("pdf, P -1") << fixture("pdf/pdflatex-4-pages.pdf") << all;
    QTest::newRow("pdf, P -1 (annotated)") << fixture("pdf/annotated_pdf.pdf") << all;
    // -1028: everything but assembling.
    QTest::newRow("pdf, P -1028") << fixture("pdf/libreoffice-writer-password.pdf")
                                  << Flags(all & ~Flags(DocumentPermission::kAssemble));
    // -1340: printing (both qualities) and accessibility; export always.
    QTest::newRow("pdf, P -1340 print only")
        << data + "pdf-print-only.pdf"
        << Flags(DocumentPermission::kPrint | DocumentPermission::kHighResPrint | DocumentPermission::kAccessiblity
                 | DocumentPermission::kExport);
    // -3384: modifying gives edit and watermark.
    QTest::newRow("pdf, P -3384 modify only")
        << data + "pdf-modify-only.pdf"
        << Flags(DocumentPermission::kEdit | DocumentPermission::kWatermark | DocumentPermission::kAccessiblity
                 | DocumentPermission::kExport);
    // OFD without restrictions: the six kinds.
    const Flags ofdAll(DocumentPermission::kEdit | DocumentPermission::kExport | DocumentPermission::kPrint
                       | DocumentPermission::kAnnot | DocumentPermission::kSignature
                       | DocumentPermission::kWatermark);
    // The whole set is compared, so copying, form filling, accessibility, assembling and high
    // quality print must be off for OFD.
    QTest::newRow("ofd") << fixture("ofd/helloworld.ofd") << ofdAll;
    // A document that is already signed keeps the same six rights, signing included.
    QTest::newRow("ofd, signed") << fixture("ofd/signedFile.ofd") << ofdAll;
}

void TestDocumentPermission::fixtures()
{
    QFETCH(QString, path);
    QFETCH(Flags, expected);

    // The test opens a copy below the working directory, so the fixture itself stays out of reach
    // of anything the open may write.
    const QString copy = QDir::current().absoluteFilePath(QStringLiteral("files/") + QFileInfo(path).fileName());
    QDir().mkpath(QFileInfo(copy).absolutePath());
    // QFile::copy does not overwrite, so a copy left by an earlier run would make the next step
    // fail.
    QFile::remove(copy);
    QVERIFY(QFile::copy(path, copy));
    auto document = open(copy);
    QVERIFY(document);
    DocumentPermission* permission = document->permission();
    QVERIFY(permission);
    // Comparing the full set also catches a right granted by mistake. The getters after it must
    // agree with the flags one by one.
    QCOMPARE(permission->permissions(), expected);
    QCOMPARE(permission->isEditable(), expected.testFlag(DocumentPermission::kEdit));
    QCOMPARE(permission->isExportable(), expected.testFlag(DocumentPermission::kExport));
    QCOMPARE(permission->isPrintable(), expected.testFlag(DocumentPermission::kPrint));
    QCOMPARE(permission->isAnnotable(), expected.testFlag(DocumentPermission::kAnnot));
    QCOMPARE(permission->isSignaturable(), expected.testFlag(DocumentPermission::kSignature));
    QCOMPARE(permission->isWatermarkable(), expected.testFlag(DocumentPermission::kWatermark));
    // A null date means that this side of the period is open, which holds for every row here.
    QVERIFY(permission->startDate().isNull());
    QVERIFY(permission->endDate().isNull());
    // Filling the object from the document must not count as a change.
    QVERIFY(!permission->isChanged());
}

void TestDocumentPermission::ofdKinds_data()
{
    // The numbers are the engine's own kinds. Each of 0 to 5 occurs in exactly one row, so a kind
    // mapped to a flag of another row makes two rows fail.
    QTest::addColumn<QList<int>>("permittedKinds");
    QTest::addColumn<Flags>("expected");

    QTest::newRow("edit and sign") << QList<int>{0, 4}
                                   << Flags(DocumentPermission::kEdit | DocumentPermission::kSignature);
    QTest::newRow("export and print") << QList<int>{1, 2}
                                      << Flags(DocumentPermission::kExport | DocumentPermission::kPrint);
    QTest::newRow("annotate and watermark")
        << QList<int>{3, 5} << Flags(DocumentPermission::kAnnot | DocumentPermission::kWatermark);
    QTest::newRow("nothing") << QList<int>{} << Flags();
}

void TestDocumentPermission::ofdKinds()
{
    QFETCH(QList<int>, permittedKinds);
    QFETCH(Flags, expected);

    auto document = open(fixture("ofd/helloworld.ofd"));
    QVERIFY(document);
    const auto security = ofdSecurity(document.get());
    QVERIFY(security);
    // Denied kinds are written as well as permitted ones, so nothing of the fixture's own rights
    // is left in the result.
    for (int kind = 0; kind < 6; ++kind)
        security->SetPermitted(kind, permittedKinds.contains(kind));
    // A new object is needed, because the rights were changed after the document had been opened.
    QCOMPARE(reread(document.get())->permissions(), expected);
}

void TestDocumentPermission::ofdValidityPeriod()
{
    auto document = open(fixture("ofd/helloworld.ofd"));
    QVERIFY(document);
    const auto security = ofdSecurity(document.get());
    // The temporary string lives until the end of the statement, so its pointer is good for this
    // call only.
    security->SetStartDate(toPdfByteString(QStringLiteral("2024/01/01 08:00:00")).get());
    security->SetEndDate(toPdfByteString(QString()).get());
    auto permission = reread(document.get());
    // The text names no time zone and is expected as local time, which this QDateTime constructor
    // gives.
    QCOMPARE(permission->startDate(), QDateTime(QDate(2024, 1, 1), QTime(8, 0)));
    QVERIFY(permission->endDate().isNull());

    // Text that is no date is an open bound.
    security->SetEndDate(toPdfByteString(QStringLiteral("soon")).get());
    QVERIFY(reread(document.get())->endDate().isNull());
}

void TestDocumentPermission::settersSignalOnlyChanges()
{
    auto document = open(fixture("ofd/helloworld.ofd"));
    QVERIFY(document);
    DocumentPermission* permission = document->permission();
    QVERIFY(permission->isEditable());

    QSignalSpy editable(permission, &DocumentPermission::editableChanged);
    QSignalSpy printable(permission, &DocumentPermission::printableChanged);
    // The right is already granted, so setting it again must neither signal nor mark the object as
    // changed.
    permission->setEditable(true);
    QCOMPARE(editable.count(), 0);
    QVERIFY(!permission->isChanged());

    // Two equal calls give one signal: only the first alters the value.
    permission->setEditable(false);
    permission->setEditable(false);
    QCOMPARE(editable.count(), 1);
    QCOMPARE(editable.first().first().toBool(), false);
    QCOMPARE(printable.count(), 0);
    QVERIFY(permission->isChanged());

    permission->setEditable(true);
    // Back at the loaded value the object counts as unchanged, so isChanged() compares states and
    // does not merely note that a setter ran. The signal still comes, since the value did move
    // from false to true.
    QVERIFY(!permission->isChanged());
    QCOMPARE(editable.count(), 2);
}

// Keeps two sets apart: the stored rights, which setters and apply() work on, and the rights in
// force, which are empty outside the period. Getters such as isPrintable() and the signals follow
// the rights in force.
void TestDocumentPermission::outsideThePeriodNothingIsPermitted()
{
    auto document = open(fixture("ofd/helloworld.ofd"));
    QVERIFY(document);
    DocumentPermission* permission = document->permission();
    const Flags stored = permission->storedPermissions();
    QVERIFY(permission->isPrintable() && permission->isEditable());

    QSignalSpy printable(permission, &DocumentPermission::printableChanged);
    QSignalSpy editable(permission, &DocumentPermission::editableChanged);
    // An end one minute ago puts the present outside the period. checkPeriod() then brings the
    // rights in force up to date.
    permission->setEndDate(QDateTime::currentDateTime().addSecs(-60));
    permission->checkPeriod();
    QCOMPARE(permission->permissions(), Flags());
    QCOMPARE(printable.count(), 1);
    QCOMPARE(printable.last().first().toBool(), false);

    // A stored change outside the period changes nothing in force, so nothing is signalled.
    permission->setPrintable(false);
    QCOMPARE(printable.count(), 1);
    QVERIFY(!permission->storedPermissions().testFlag(DocumentPermission::kPrint));

    // Applying writes the stored rights, not the denials in force.
    QVERIFY(permission->apply());
    auto again = reread(document.get());
    QCOMPARE(again->storedPermissions(), stored & ~Flags(DocumentPermission::kPrint));
    // The fresh object is outside the period too, so apply() has written the end date along with
    // the rights.
    QVERIFY(!again->isInPeriod() && !again->isEditable());

    // A null end opens the period again. Editing goes off and on, two signals in all, while
    // printing stays off because its stored right was removed meanwhile.
    permission->setEndDate(QDateTime());
    permission->checkPeriod();
    QCOMPARE(printable.count(), 1); // still off: stored so
    QCOMPARE(editable.count(), 2);
    QVERIFY(permission->isEditable() && !permission->isPrintable());
}

void TestDocumentPermission::applyOfdWritesEverything()
{
    auto document = open(fixture("ofd/helloworld.ofd"));
    QVERIFY(document);
    DocumentPermission* permission = document->permission();
    // With nothing to write, apply() returns false, so false here is not an error.
    QVERIFY(!permission->apply()); // nothing changed

    // A date change alone writes all six kinds and both dates.
    const auto security = ofdSecurity(document.get());
    security->SetPermitted(2, false); // written behind the object's back
    const QDateTime start(QDate(2025, 3, 1), QTime(9, 30, 15));
    permission->setStartDate(start);
    QVERIFY(permission->isChanged());
    QVERIFY(permission->apply());
    QVERIFY(!permission->isChanged());
    // Kind 2 is permitted again although only a date was set: apply() wrote the value the object
    // had loaded, not just the difference.
    QVERIFY(security->IsPermitted(2));
    QCOMPARE(toQString(PdfAutoPtr<IPDFByteString>(security->GetStartDate())), QStringLiteral("2025/03/01 09:30:15"));
    QCOMPARE(toQString(PdfAutoPtr<IPDFByteString>(security->GetEndDate())), QString());

    permission->setPrintable(false);
    permission->setSignaturable(false);
    // A null start must replace the date written above, or the old bound would stay in the
    // document.
    permission->setStartDate(QDateTime());
    QVERIFY(permission->apply());
    auto again = reread(document.get());
    QCOMPARE(again->permissions(), permission->permissions());
    QVERIFY(!again->isPrintable() && !again->isSignaturable() && again->isEditable());
    QVERIFY(again->startDate().isNull());
}

// For a PDF, apply() reports success and clears the changed state, but the new rights live in this
// object only. The reread at the end still finds the document editable.
void TestDocumentPermission::applyPdfWritesNothing()
{
    auto document = open(fixture("pdf/minimal-document.pdf"));
    QVERIFY(document);
    DocumentPermission* permission = document->permission();
    permission->setEditable(false);
    QVERIFY(permission->apply());
    QVERIFY(!permission->isChanged());
    QVERIFY(!permission->isEditable());
    QVERIFY(reread(document.get())->isEditable());
}

void TestDocumentPermission::noEngineDocumentPermitsNothing()
{
    DocumentDetail document(nullptr);
    // Declared after the document so that it is destroyed first, as an object on the stack must be
    // if the other is its QObject parent.
    DocumentPermission permission(&document);
    permission.load();
    QCOMPARE(permission.permissions(), Flags());
    QVERIFY(permission.startDate().isNull());
    permission.setPrintable(true);
    // With no engine document to write to, apply() still accepts the change and settles the state.
    QVERIFY(permission.apply());
    QVERIFY(!permission.isChanged());
}

int main(int argc, char** argv)
{
    // The application object comes first and is destroyed last, after the test and the prompt
    // setting, which stays in place for the whole run.
    Application app(argc, argv);
    opentest::DialogPromptsInUse prompts;
    TestDocumentPermission test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_documentpermission.moc"
