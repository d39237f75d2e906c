// Password-protected OFD packages: saved enciphered, opened in a fresh process only with the
// password, re-wrapped or freed by a password change, and damaged entries refused.
#include "AttachmentTestSupport.h"
#include "OfdTestSupport.h"
#include "ZipTestReader.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {

// The tests look for this text in raw zip entries and compare it with the text read from the page.
// It goes into the XML unescaped and is widened through Latin-1, so it must stay plain ASCII
// without markup characters.
const QByteArray kSentence = "Quiet harbours keep their lanterns lit";

QByteArray plainPackage()
{
    // The sentence stands in one unbroken TextCode, so a search of the entry's bytes can find it
    // whole while the page content is in plain.
    const QByteArray content = "<ofd:TextObject ID=\"9\" Boundary=\"0 0 200 40\" Font=\"2\" Size=\"5\">"
                               "<ofd:TextCode X=\"2\" Y=\"20\">" + kSentence + "</ofd:TextCode></ofd:TextObject>";
    return zipArchive(ofdFiles(content));
}

// User records enough to make each password try last minutes.
QByteArray manyUsers()
{
    const QByteArray user = "<User Name=\"\" Owner=\"false\" Salt=\"" + QByteArray(32, 'a') + "\" Verifier=\""
                            + QByteArray(64, 'b') + "\" Key=\"" + QByteArray(64, 'c') + "\"/>";
    // One record is 216 bytes, so the 5000 copies come to 1,080,000 bytes.
    return user.repeated(5000);
}

// At the call sites the returned holder is a temporary that lives until the end of the full
// expression. The pointer from get() is therefore good for the call it is passed to and must not
// be kept in a variable.
PdfAutoPtr<IPDFByteString> bytes(const QByteArray& text) { return PdfAutoPtr<IPDFByteString>(new ByteText(text)); }

// A step that yields null makes the following ones yield null as well, and the result is then an
// empty string, so a failure shows up as a mismatch in the caller's comparison. The document
// itself must not be null.
QString firstPageText(IPDFDocument* doc)
{
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    PdfAutoPtr<IPDFDocPage> page(pages ? pages->GetPage(0) : nullptr);
    PdfAutoPtr<IPDFTextSelector> selector(page ? page->GetTextSelector() : nullptr);
    return selector ? toQString(selector->GetText(0, selector->GetCharCount())) : QString();
}

PdfAutoPtr<IOFDEncryptionInfo> firstEncryption(IPDFDocument* doc)
{
    PdfAutoPtr<IOFDSecurity> security(doc->GetOfdSecurity());
    PdfAutoPtr<IPDFReadOnlyCollection<IOFDEncryptionInfo*>> list(security ? security->GetEncryptions() : nullptr);
    PdfAutoPtr<IPDFIterator<IOFDEncryptionInfo*>> it(list ? list->Begin() : nullptr);
    // The iterator starts before the first element, so MoveNext has to succeed before Current is
    // read. A document without an encryption entry gives an empty holder.
    if (!it || !it->MoveNext())
        return PdfAutoPtr<IOFDEncryptionInfo>();
    return PdfAutoPtr<IOFDEncryptionInfo>(it->Current());
}

QByteArray saved(IPDFDocument* doc)
{
    // The holder owns the stream; the second, typed pointer is there to reach data() after saving.
    // A failed save returns an empty array.
    auto* raw = new MemoryStream;
    PdfAutoPtr<IPDFStream> stream(raw);
    if (!doc->Save(stream.get(), nullptr))
        return QByteArray();
    return raw->data();
}

// Child side: opens the file as the program does (empty password, then the given one through the
// encryption entry, then a new document) and prints the result code and the first page's text.
int openCheck(const QString& path, const QByteArray& password)
{
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    const QByteArray data = readFile(path);
    // A value that no expected string contains, so an open that never sets the result cannot pass
    // for a known outcome.
    int result = -1;
    auto doc = openBytes(factory.get(), data, QByteArray(), &result);
    if (result == IPDFDocument::OpenPasswordRequired && !password.isEmpty()) {
        auto info = firstEncryption(doc.get());
        // The document already open is not unlocked by this. Decrypt makes the key known to the
        // process, and the same bytes are then opened again, still with an empty password. A wrong
        // password skips the second open, and the first result is what gets printed.
        if (info && !info->IsDecrypted() && info->Decrypt(bytes("").get(), bytes(password).get(), 0))
            doc = openBytes(factory.get(), data, QByteArray(), &result);
    }
    QTextStream(stdout) << result << '|' << (result == IPDFDocument::OpenSuccess ? firstPageText(doc.get()) : QString())
                        << Qt::flush;
    // The exit code says nothing about the outcome; the parent reads the printed line.
    return 0;
}

} // namespace

// Keys are remembered per process, and encrypted() already teaches them to this one. A test that a
// password is needed must therefore go through freshOpen, which asks a child process; opening the
// same bytes here succeeds without one.
class TestOfdEncryption : public FactoryTest {
    Q_OBJECT

    // The result of opening the bytes in a process that has learned no key.
    QString freshOpen(const QByteArray& data, const QByteArray& password)
    {
        // The same file serves each call. Opening it with WriteOnly truncates it, so a shorter
        // package leaves no tail of the previous one.
        const QString path = m_dir.filePath(QStringLiteral("check.ofd"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return QStringLiteral("unwritten");
        // Closing flushes the buffered bytes; the child could otherwise read an incomplete
        // package.
        file.close();
        QProcess child;
        // The child is this same executable, sent to openCheck by main. An empty password is still
        // passed as an argument, because main recognises the child by its argument count of four,
        // program name included.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--open-check"), path, QString::fromUtf8(password)});
        // Two minutes is the limit for the child, which is what catches a package whose user
        // records take too long to try. A child that cannot be started ends here too.
        if (!child.waitForFinished(120000))
            return QStringLiteral("timeout");
        return QString::fromUtf8(child.readAllStandardOutput());
    }

    // A package saved with the open password "secret" and the permission password "owner".
    QByteArray encrypted()
    {
        auto doc = open(plainPackage());
        PdfAutoPtr<IOFDSecurity> security(doc->GetOfdSecurity());
        PdfAutoPtr<IOFDEncryptionInfo> info(security->CreateEncryption(0));
        // The last argument tells the two kinds of password apart: 0 is the open password, 1 the
        // permission password. Users must be added before the save, and sameProcessKeepsTheKey
        // relies on this order.
        info->AddUser(bytes("").get(), bytes("secret").get(), 0);
        info->AddUser(bytes("").get(), bytes("owner").get(), 1);
        return saved(doc.get());
    }

    QTemporaryDir m_dir;
    // What openCheck prints on success: the result code 1, the separator and the page text.
    const QString m_opened = QStringLiteral("1|") + QString::fromLatin1(kSentence);

private slots:
    void savedPackageOpensOnlyWithItsPassword()
    {
        const QByteArray data = encrypted();
        QVERIFY(!data.isEmpty());
        const QMap<QString, QByteArray> entries = zipEntries(data);
        QVERIFY(entries.contains(QStringLiteral("Encryptions.xml")));
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            QVERIFY2(!it.value().contains(kSentence), qPrintable(it.key()));
            // The encryption entry has to be readable before a password is known, so it is exempt.
            // For the others this also catches entries left in plain that never contained the
            // sentence.
            if (it.key() != QLatin1String("Encryptions.xml"))
                QVERIFY2(!it.value().contains("<ofd:"), qPrintable(it.key()));
        }
        QVERIFY(!entries.value(QStringLiteral("Encryptions.xml")).contains("secret"));
        QCOMPARE(freshOpen(data, QByteArray()), QStringLiteral("4|"));
        QCOMPARE(freshOpen(data, "wrong"), QStringLiteral("4|"));
        // The child tries its password as an open password, type 0, so the permission password
        // does not open the package.
        QCOMPARE(freshOpen(data, "owner"), QStringLiteral("4|"));
        QCOMPARE(freshOpen(data, "secret"), m_opened);
    }

    // In the process that typed the passwords: reopening needs none, the dialog can prefill
    // them, and the permission password is checked apart from the open password.
    void sameProcessKeepsTheKey()
    {
        int result = -1;
        // Calling encrypted() as an argument saves the package in this process, so the empty
        // password given here is enough.
        auto doc = openBytes(m_factory.get(), encrypted(), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        QCOMPARE(firstPageText(doc.get()), QString::fromLatin1(kSentence));
        auto info = firstEncryption(doc.get());
        QVERIFY(info && info->IsDecrypted());
        PdfAutoPtr<IPDFReadOnlyCollection<IOFDUserInfo*>> users(info->GetUserInfos());
        QCOMPARE(users->GetCount(), 2);
        PdfAutoPtr<IPDFIterator<IOFDUserInfo*>> it(users->Begin());
        QStringList typed;
        while (it->MoveNext()) {
            PdfAutoPtr<IOFDUserInfo> user(it->Current());
            typed << (user->IsOwner() ? QStringLiteral("owner:") : QStringLiteral("open:")) + toQString(user->GetPassword());
        }
        // Users come back in the order in which they were added, each with the password that was
        // typed.
        QCOMPARE(typed, QStringList({QStringLiteral("open:secret"), QStringLiteral("owner:owner")}));
        QVERIFY(info->Decrypt(bytes("").get(), bytes("owner").get(), 1));
        // The password is correct but of the other kind, so asking for type 1 must fail.
        QVERIFY(!info->Decrypt(bytes("").get(), bytes("secret").get(), 1));
        // The entry is already decrypted, yet Decrypt must still judge the password it is given
        // and not answer from the key it holds.
        QVERIFY(!info->Decrypt(bytes("").get(), bytes("wrong").get(), 0));
    }

    // A package storing its encryption entry under another spelling is saved with that one entry:
    // no second spelling beside it, which every signature check would refuse as a twin.
    void encryptionEntryOfAnotherSpellingSavedOnce()
    {
        QList<ZipItem> items;
        for (const StoredEntry& e : storedEntries(encrypted())) {
            // The packed bytes, checksum and size are carried over as stored, with method 8
            // meaning deflate, so the entry's name is the one thing that changes.
            ZipItem item{e.name, e.packed, e.method == 8, e.crc, e.size};
            if (item.name == QLatin1String("Encryptions.xml"))
                item.name = QStringLiteral("encryptions.xml");
            items << item;
        }
        int result = -1;
        auto doc = openBytes(m_factory.get(), zipOfItems(items), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        QCOMPARE(firstPageText(doc.get()), QString::fromLatin1(kSentence));
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        // An edit between opening and saving, so the package is saved with changed content.
        info->SetTitle(PdfAutoPtr<IPDFWideString>(new WideText(QStringLiteral("again"))).get());
        const QByteArray data = saved(doc.get());
        QStringList spellings;
        // Comparing without regard to case collects each spelling present. A second entry beside
        // the renamed one would make the list two long and fail the comparison.
        for (const StoredEntry& e : storedEntries(data))
            if (e.name.compare(QLatin1String("Encryptions.xml"), Qt::CaseInsensitive) == 0)
                spellings << e.name;
        QCOMPARE(spellings, QStringList{QStringLiteral("encryptions.xml")});
        QCOMPARE(freshOpen(data, "secret"), m_opened);
    }

    void passwordChanges_data()
    {
        QTest::addColumn<QByteArray>("newPassword");
        QTest::addColumn<QByteArray>("tried");
        QTest::addColumn<QString>("expected");
        // An empty new password stands for removing the open password. The package also has a
        // permission password, which must not keep it from opening.
        QTest::newRow("removed: opens freely") << QByteArray() << QByteArray() << m_opened;
        QTest::newRow("changed: old refused") << QByteArray("fresh") << QByteArray("secret") << QStringLiteral("4|");
        QTest::newRow("changed: new accepted") << QByteArray("fresh") << QByteArray("fresh") << m_opened;
    }

    void passwordChanges()
    {
        QFETCH(QByteArray, newPassword);
        QFETCH(QByteArray, tried);
        QFETCH(QString, expected);
        auto doc = open(encrypted());
        QVERIFY(doc);
        auto info = firstEncryption(doc.get());
        // The arguments are user name, old password, new password and kind; kind 0 leaves the
        // permission password out of the change.
        info->ChangePassword(bytes("").get(), bytes("secret").get(), bytes(newPassword).get(), 0);
        const QByteArray data = saved(doc.get());
        // Both sides are booleans: the sentence must be visible in the page entry exactly when the
        // open password was removed. With "fresh" both are false.
        QCOMPARE(zipEntries(data).value(QStringLiteral("Doc_0/Pages/Page_0/Content.xml")).contains(kSentence),
                 newPassword.isEmpty());
        QCOMPARE(freshOpen(data, tried), expected);
    }

    // Attachments are enciphered like the rest and read back whole.
    void attachmentsEnciphered()
    {
        auto doc = open(plainPackage());
        // The prefix makes this differ from the page text, so a match can come only from the
        // attachment.
        const QByteArray note = QByteArray("attachment ") + kSentence;
        QVERIFY(addAttachment(doc.get(), QStringLiteral("note.txt"), note));
        PdfAutoPtr<IOFDSecurity> security(doc->GetOfdSecurity());
        PdfAutoPtr<IOFDEncryptionInfo> info(security->CreateEncryption(0));
        info->AddUser(bytes("").get(), bytes("secret").get(), 0);
        const QByteArray data = saved(doc.get());
        // Iterating the map yields the contents, so the check does not depend on the name under
        // which the attachment is stored.
        for (const QByteArray& entry : zipEntries(data))
            QVERIFY(!entry.contains(note));
        auto reopened = open(data);
        QVERIFY(reopened);
        PdfAutoPtr<IPDFAttachments> list(reopened->GetAttachments());
        // Starts as false, so the later check passes only if contentOf sets it.
        bool whole = false;
        QCOMPARE(contentOf(list.get(), QStringLiteral("note.txt"), &whole), note);
        QVERIFY(whole);
        // Saved again unchanged, it stays enciphered and readable.
        auto third = open(saved(reopened.get()));
        QVERIFY(third);
        QCOMPARE(firstPageText(third.get()), QString::fromLatin1(kSentence));
    }

    // A permission password alone keeps the package readable and still checks the password.
    void permissionPasswordAlone()
    {
        auto doc = open(plainPackage());
        PdfAutoPtr<IOFDSecurity> security(doc->GetOfdSecurity());
        PdfAutoPtr<IOFDEncryptionInfo> info(security->CreateEncryption(0));
        info->AddUser(bytes("").get(), bytes("owner").get(), 1);
        const QByteArray data = saved(doc.get());
        const QMap<QString, QByteArray> entries = zipEntries(data);
        QVERIFY(entries.contains(QStringLiteral("Encryptions.xml")));
        // With no open password there is nothing to ask for on opening, so the page content stays
        // in plain although the encryption entry is written.
        QVERIFY(entries.value(QStringLiteral("Doc_0/Pages/Page_0/Content.xml")).contains(kSentence));
        QCOMPARE(freshOpen(data, QByteArray()), m_opened);
        auto reopened = open(data);
        auto stored = firstEncryption(reopened.get());
        QVERIFY(stored);
        // The content needs no deciphering here, so these two calls test the password check by
        // itself.
        QVERIFY(!stored->Decrypt(bytes("").get(), bytes("other").get(), 1));
        QVERIFY(stored->Decrypt(bytes("").get(), bytes("owner").get(), 1));
    }

    void entryWithoutUsersWritesNothing()
    {
        auto doc = open(plainPackage());
        PdfAutoPtr<IOFDSecurity> security(doc->GetOfdSecurity());
        PdfAutoPtr<IOFDEncryptionInfo> info(security->CreateEncryption(0));
        // The entry object stays alive through the save, but without a user it must neither be
        // written nor cause the content to be enciphered.
        QVERIFY(info);
        const QByteArray data = saved(doc.get());
        QVERIFY(!zipEntries(data).contains(QStringLiteral("Encryptions.xml")));
        QCOMPARE(freshOpen(data, QByteArray()), m_opened);
    }

    void damagedEntriesRefused_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        // A positive number removes that many bytes from the end of the entry, a negative one
        // keeps that many from its start, and 0 leaves the length alone.
        QTest::addColumn<int>("cut");
        QTest::newRow("truncated entry") << "Encryptions.xml" << QByteArray() << QByteArray() << 40;
        // The explicit length of 4 is needed because the replacement contains a zero byte, at
        // which a plain string literal would end.
        QTest::newRow("garbled entry") << "Encryptions.xml" << QByteArray("<Encryptions>") << QByteArray("\x01\xff\x00<", 4) << 0;
        QTest::newRow("unknown cipher") << "Encryptions.xml" << QByteArray("SM4-CBC") << QByteArray("XYZ-CBC") << 0;
        QTest::newRow("other iteration count") << "Encryptions.xml" << QByteArray("Iterations=\"20000\"") << QByteArray("Iterations=\"2\"") << 0;
        // The 0 goes in right after the opening quote, making the value one character longer, as
        // in the next row. The replacement reaches both user records.
        QTest::newRow("cut wrapped key") << "Encryptions.xml" << QByteArray("\" Key=\"") << QByteArray("\" Key=\"0") << 0;
        QTest::newRow("short verifier") << "Encryptions.xml" << QByteArray("Verifier=\"") << QByteArray("Verifier=\"0") << 0;
        QTest::newRow("no users") << "Encryptions.xml" << QByteArray("<User ") << QByteArray("<Gone ") << 0;
        // The extra records are inserted after the two real ones, so the package must be refused
        // even though a valid user is present.
        QTest::newRow("thousands of users") << "Encryptions.xml" << QByteArray("</Encryption>")
                                            << manyUsers() + "</Encryption>" << 0;
        // SM4 works on blocks of 16 bytes, so losing 5 leaves a length that is no longer a whole
        // number of blocks.
        QTest::newRow("cut ciphertext") << "Doc_0/Document.xml" << QByteArray() << QByteArray() << 5;
        // Exactly one block is lost, so the length is still a multiple of 16 and cannot by itself
        // give the damage away.
        QTest::newRow("whole blocks cut") << "Doc_0/Document.xml" << QByteArray() << QByteArray() << 16;
        QTest::newRow("only an IV") << "OFD.xml" << QByteArray() << QByteArray() << -16;
    }

    void damagedEntriesRefused()
    {
        QFETCH(QString, entry);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(int, cut);
        QMap<QString, QByteArray> files = zipEntries(encrypted());
        // A reference into the map, so the edits below go straight into the files that are zipped
        // again.
        QByteArray& bytesOf = files[entry];
        if (!from.isEmpty()) {
            // Without this check, a changed spelling in the saved XML would turn the replacement
            // into a no-op and leave the row testing an undamaged package.
            QVERIFY(bytesOf.contains(from));
            bytesOf.replace(from, to);
        }
        if (cut > 0)
            bytesOf.chop(cut);
        else if (cut < 0)
            bytesOf = bytesOf.left(-cut);
        const QByteArray data = zipArchive(files);
        // Refused in this process too, where the key is known.
        int result = -1;
        auto doc = openBytes(m_factory.get(), data, QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenFormatError));
        // The child gets the correct password, so the expected 2, the format error, is due to the
        // damage and not to a missing key.
        QCOMPARE(freshOpen(data, "secret"), QStringLiteral("2|"));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // This must come before qExec, which would otherwise take the child's arguments as its own
    // test options.
    if (argc == 4 && QByteArray(argv[1]) == "--open-check")
        return openCheck(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]));
    TestOfdEncryption test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ofd_encryption.moc"
