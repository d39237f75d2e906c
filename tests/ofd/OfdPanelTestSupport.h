// OFD packages made at test time and a window to show their panels in.
#pragma once

#include "TestWaits.h"
#include "../window/WindowTestSupport.h"
#include "ZipBytes.h"

#include "document/DocumentDetail.h"
#include "document/DocumentWorkerThread.h"
#include "panels/NavigationBar.h"
#include "widgets/DialogBase.h"
#include "window/DocumentArea.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace ofdtest {

using enginetest::zipArchive;

// Holds no spaces at its ends: callers put one before it, and one after it when more attributes
// follow, as ofdXml does.
inline const QByteArray kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";

// A root document of pages 100 mm square.
inline QByteArray documentXml(int pages)
{
    QByteArray list;
    // Page IDs count from 1 but folders from 0, and BaseLoc is relative to the folder of
    // Document.xml. For two pages the list names IDs 1 and 2 at Pages/Page_0 and Pages/Page_1, the
    // paths addRoot fills.
    for (int i = 0; i < pages; ++i)
        list += "<ofd:Page ID=\"" + QByteArray::number(i + 1) + "\" BaseLoc=\"Pages/Page_" + QByteArray::number(i) +
                "/Content.xml\"/>";
    // The page area here serves the whole document, as pageXml gives no area of its own.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document " + kNs +
           "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 100 100</ofd:PhysicalBox></ofd:PageArea>"
           "<ofd:MaxUnitID>10</ofd:MaxUnitID></ofd:CommonData><ofd:Pages>" + list + "</ofd:Pages></ofd:Document>";
}

// One filled square of 20 by 20 with its corner at 10,10; the path coordinates count from the
// corner of Boundary. The content is the same for all pages, so tests tell documents apart by page
// count, not by what is drawn.
inline QByteArray pageXml()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + kNs +
           "><ofd:Content><ofd:Layer ID=\"5\"><ofd:PathObject ID=\"6\" Boundary=\"10 10 20 20\" Fill=\"true\">"
           "<ofd:AbbreviatedData>M 0 0 L 20 0 L 20 20 L 0 20 C</ofd:AbbreviatedData></ofd:PathObject>"
           "</ofd:Layer></ofd:Content></ofd:Page>";
}

// Root document and pages of a body under folder (with its trailing '/').
inline void addRoot(QMap<QString, QByteArray>* files, const QString& folder, int pages)
{
    (*files)[folder + "Document.xml"] = documentXml(pages);
    // The part names must match the BaseLoc values of documentXml, so change both together.
    for (int i = 0; i < pages; ++i)
        (*files)[folder + QStringLiteral("Pages/Page_%1/Content.xml").arg(i)] = pageXml();
}

inline QByteArray ofdXml(const QByteArray& bodies)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:OFD " + kNs + " Version=\"1.0\" DocType=\"OFD\">" + bodies +
           "</ofd:OFD>";
}

// Takes folder without a trailing '/', unlike addRoot, and uses it as the DocID as well. The extra
// markup lands after DocRoot inside the body; versionedBody passes its version list this way.
inline QByteArray docBody(const QByteArray& folder, const QByteArray& extra = QByteArray())
{
    return "<ofd:DocBody><ofd:DocInfo><ofd:DocID>" + folder + "</ofd:DocID></ofd:DocInfo><ofd:DocRoot>" + folder +
           "/Document.xml</ofd:DocRoot>" + extra + "</ofd:DocBody>";
}

// Bodies Doc_0, Doc_1 and Doc_2 of one, two and three pages.
inline QByteArray threeBodies()
{
    QMap<QString, QByteArray> files;
    files["OFD.xml"] = ofdXml(docBody("Doc_0") + docBody("Doc_1") + docBody("Doc_2"));
    // Body i gets i + 1 pages, so the page count also tells which body is open.
    for (int i = 0; i < 3; ++i)
        addRoot(&files, QStringLiteral("Doc_%1/").arg(i), i + 1);
    return zipArchive(files);
}

// One body with three versions: "1.0" (a root of its own, two pages), "2.0" (the body's root,
// one page, current) and "3.0", whose version file is missing; then further bodies Doc_1 ...
// of one page each.
inline QByteArray versionedBody(int furtherBodies = 0)
{
    QMap<QString, QByteArray> files;
    // Markup and parts of the further bodies are gathered in one loop, so a listed body has its
    // root in the package. They are appended behind Doc_0, which stays the first body.
    QByteArray further;
    for (int i = 1; i <= furtherBodies; ++i) {
        further += docBody("Doc_" + QByteArray::number(i));
        addRoot(&files, QStringLiteral("Doc_%1/").arg(i), 1);
    }
    // Version 3 has no Current attribute and no part is written for its BaseLoc. Its Index "3.0"
    // is thus the one place in the package that gives its number.
    files["OFD.xml"] = ofdXml(docBody(
        "Doc_0", "<ofd:Versions>"
                 "<ofd:Version ID=\"1\" Index=\"1\" Current=\"false\" BaseLoc=\"Doc_0/Versions/Version_1.xml\"/>"
                 "<ofd:Version ID=\"2\" Index=\"2\" Current=\"true\" BaseLoc=\"Doc_0/Versions/Version_2.xml\"/>"
                 "<ofd:Version ID=\"3\" Index=\"3.0\" BaseLoc=\"Doc_0/Versions/Version_3.xml\"/></ofd:Versions>") + further);
    // The first digit of number serves as ID and as month: "2.0" gives ID 2 and the date
    // 2024-02-01. A number must therefore start with a digit from 1 to 9.
    const auto version = [](const QByteArray& number, const QByteArray& name, const QByteArray& root) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:DocVersion " + kNs + " ID=\"" + number.left(1) +
               "\" Version=\"" + number + "\" Name=\"" + name + "\" CreationDate=\"2024-0" + number.left(1) +
               "-01\"><ofd:DocRoot>" + root + "</ofd:DocRoot></ofd:DocVersion>";
    };
    // This root is relative to the folder of the version file and leads to
    // Doc_0/Versions/V1/Document.xml; the one of "2.0" starts with '/' and counts from the top of
    // the package.
    files["Doc_0/Versions/Version_1.xml"] = version("1.0", "初稿", "V1/Document.xml");
    files["Doc_0/Versions/Version_2.xml"] = version("2.0", "定稿", "/Doc_0/Document.xml");
    addRoot(&files, QStringLiteral("Doc_0/"), 1);
    // Two pages against the one of the current version, so a switch to "1.0" shows in the page
    // count.
    addRoot(&files, QStringLiteral("Doc_0/Versions/V1/"), 2);
    return zipArchive(files);
}

// Resolves name against the current directory and replaces a file already there. Returns a null
// string if the file can't be opened or takes fewer bytes than given.
inline QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir::current().absoluteFilePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// The texts of a table, one "a|b|c" string per row.
inline QStringList rows(QTableWidget* table)
{
    QStringList list;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
        list << cells.join('|');
    }
    return list;
}

// Answers every message box of the program that shows while it lives: keeps the texts of its
// labels and clicks the button with the next answer's text (the default button without one).
class BoxScript : public QObject {
public:
    // Must exist before the call that raises a box: a modal box holds that call in its own event
    // loop, where this timer still fires.
    explicit BoxScript(QStringList answers = {}) : m_answers(std::move(answers))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(20);
    }
    // One entry per box in the order handled, its labels joined with '|'.
    QStringList texts;

private:
    void poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<DialogBase*>(widget);
            if (!box || !box->isVisible())
                continue;
            QStringList labels;
            for (QLabel* label : box->findChildren<QLabel*>())
                if (!label->text().isEmpty() && label->objectName() != QLatin1String("titleLabel"))
                    labels << label->text();
            texts << labels.join('|');
            // An answer is used up by the box even if no button turns out to carry its text.
            const QString answer = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
            const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
            for (QPushButton* button : buttons) {
                // Without an answer a sole button will do even if it isn't marked as default.
                if (answer.isEmpty() ? button->isDefault() || buttons.size() == 1 : button->text() == answer) {
                    button->click();
                    // The click may destroy widgets that the list still points to, so the loop
                    // ends here and further boxes wait for the next tick.
                    return;
                }
            }
            // No button matched; closing the box keeps the test from hanging in it.
            box->close();
        }
    }

    QTimer m_timer;
    QStringList m_answers;
};

using windowtest::WorkerThread;

// A main window that opens packages and shows their panels.
class PanelWindow {
public:
    PanelWindow()
    {
        window = new MainWindow(nullptr);
        window->resize(1200, 800);
        window->show();
        window->showMainWidget();
    }
    ~PanelWindow()
    {
        // Has to be in place before the documents close, and outlives the window: the first two
        // boxes get "否" (no), later ones their default button.
        BoxScript discard({QStringLiteral("否"), QStringLiteral("否")});
        window->closeAllDocuments();
        delete window;
    }

    DocumentDetail* open(const QString& path)
    {
        // Set up before the call, so a signal sent while openDocument still runs is counted too.
        QSignalSpy opened(window, &WindowContext::documentOpened);
        window->openDocument(path, false);
        if (!QTest::qWaitFor([&] { return opened.count() > 0; }, testwait::kStateTimeout))
            return nullptr;
        return opened.first().first().value<DocumentDetail*>();
    }

    NavigationBar* navigationBar(DocumentDetail* document) const
    {
        DocumentItemWidget* item = window->documentArea()->itemWidget(document);
        return item ? item->navigationBar() : nullptr;
    }

    // The table of the panel of that type, once the panel has been shown and filled.
    template <class Panel>
    QTableWidget* shownTable(DocumentDetail* document, void (NavigationBar::*show)())
    {
        // The panel is searched after the show call, so it may be created by it. Null comes back
        // without a navigation bar, panel or table, and also when no row appears in time: a table
        // that stays empty counts as a failure.
        NavigationBar* bar = navigationBar(document);
        if (!bar)
            return nullptr;
        (bar->*show)();
        auto* panel = bar->findChild<Panel*>();
        auto* table = panel ? panel->template findChild<QTableWidget*>() : nullptr;
        if (!table || !QTest::qWaitFor([&] { return panel->isVisible() && table->rowCount() > 0; },
                                       testwait::kStateTimeout))
            return nullptr;
        return table;
    }

    // Owned by this object and deleted in the destructor; pointers to documents, panels and tables
    // got from it must not be used after that.
    MainWindow* window = nullptr;
};

} // namespace ofdtest
