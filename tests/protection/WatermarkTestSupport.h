// Watermarks of open documents for the tests: what the engine lists, read back as descriptions,
// and the warning boxes shown meanwhile.
#pragma once

#include "TestWaits.h"
#include "../history/HistoryTestSupport.h"
#include "../window/WindowTestSupport.h"

#include "document/DocumentWorker.h"
#include "history/WatermarkGroupCommand.h"
#include "protection/WatermarkCreate.h"
#include "protection/WatermarkViewWidget.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QDomDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace watermarktest {

using nsKestrum::IPDFWatermark;
using nsKestrum::IPDFWatermarkChange;
using nsKestrum::PdfAutoPtr;

// The engine's watermarks of the document, read back.
inline QList<WatermarkInfo> listed(DocumentDetail* document)
{
    QList<WatermarkInfo> infos;
    DocumentWorker::instance()->sync<void>([&] {
        WatermarkCreate create;
        create.initFactory(document, false);
        const auto watermarks = create.watermarks();
        const auto pages = document->pdfPages();
        if (!watermarks || !pages || !watermarks->Load(nullptr))
            return;
        for (int i = 0; i < watermarks->GetCount(); ++i)
            infos << create.watermarkInfo(PdfAutoPtr<IPDFWatermark>(watermarks->GetAt(i)), pages->GetCount());
    });
    return infos;
}

// Page 1 as the engine draws the document now, with no pending change; null when it did not
// arrive.
inline QImage pageImage(DocumentDetail* document)
{
    auto builder = std::make_shared<WatermarkCreate>();
    builder->initFactory(document, true);
    WatermarkViewWidget view;
    view.setWatermarkCreate(builder, document->pageCount());
    QSignalSpy rendered(&view, &WatermarkViewWidget::pixmapUpdated);
    view.updatePage(0);
    if (!rendered.wait(testwait::kStateTimeout))
        return QImage();
    return view.pixmap().toImage();
}

// The command the watermark dialog makes to add the descriptions, not yet pushed.
inline WatermarkGroupCommand* groupCommand(DocumentDetail* document, const QList<WatermarkInfo>& infos)
{
    QList<PdfAutoPtr<IPDFWatermarkChange>> changes;
    QList<PdfAutoPtr<IPDFWatermark>> watermarks;
    QList<int> pages;
    DocumentDetail* detail = document;
    DocumentWorker::instance()->sync<void>([&] {
        WatermarkCreate create;
        create.initFactory(detail, false);
        const int count = detail->pdfPages()->GetCount();
        for (const WatermarkInfo& info : infos) {
            const PdfAutoPtr<IPDFWatermark> watermark = create.createWatermark(info, count);
            changes << PdfAutoPtr<IPDFWatermarkChange>(create.watermarks()->Add(watermark.get()));
            watermarks << watermark;
            for (int page : info.pageIndexes(count))
                if (!pages.contains(page))
                    pages << page;
        }
    });
    std::sort(pages.begin(), pages.end());
    auto* command = new WatermarkGroupCommand(document, pages, changes, watermarks);
    command->setWatermarkChanges(infos, {}, {});
    return command;
}

// Adds the descriptions as the watermark dialog applies them: one command, journaled.
inline void addAsDialog(DocumentDetail* document, const QList<WatermarkInfo>& infos)
{
    QVERIFY(document->pushCommand(groupCommand(document, infos)));
}

// A record of the description as a page script sends it.
inline QString xmlRecord(const WatermarkInfo& info)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Track"));
    QDomElement holder = document.createElement(QStringLiteral("Infos"));
    holder.appendChild(info.toElement(document));
    root.appendChild(holder);
    document.appendChild(root);
    return document.toString();
}

// Keeps the texts (title, labels, buttons) of every warning box shown while it lives, and closes it.
class WarningCatcher : public QObject {
public:
    WarningCatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<WarningMessageBox*>(widget);
                if (!box || !box->isVisible())
                    continue;
                QStringList texts{box->windowTitle()};
                for (QLabel* label : box->findChildren<QLabel*>())
                    if (!label->text().isEmpty())
                        texts << label->text();
                for (QPushButton* button : box->findChildren<QPushButton*>())
                    if (!button->text().isEmpty())
                        texts << button->text();
                m_boxes << texts;
                box->close();
            }
        });
        m_timer.start(10);
    }
    QList<QStringList> boxes() const { return m_boxes; }

private:
    QTimer m_timer;
    QList<QStringList> m_boxes;
};

} // namespace watermarktest
