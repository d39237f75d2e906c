// The sheet preview of the print dialog, and the object that runs its print jobs: one cached
// preview per print mode, rendered on the document worker.
#pragma once

#include "print/PrintJob.h"
#include "print/PrintSettings.h"

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QSharedPointer>
#include <QWidget>

#include <memory>

class DocumentDetail;
class PrintPageNavigateWidget;

class PrintPreviewWidget : public QWidget {
    Q_OBJECT
public:
    struct SizeModeCache {
        QRect sheetRect;
        QRect imageRect;
        QImage image;
        PrintPageSource source;
        int rotation = 0;
        bool incomplete = false; // a bound of what the engine parses left part of the page out
    };
    struct PosterModeCache {
        QRect sheetRect;
        QRect imageRect;
        int rows = 0;
        int columns = 0;
        QImage image;
        PrintPageSource source;
        int rotation = 0;
        bool incomplete = false; // a bound of what the engine parses left part of the page out
    };
    struct MultipageModeCache {
        QRect sheetRect;
        QImage pixmap;
        bool incomplete = false;
    };

    explicit PrintPreviewWidget(QWidget* parent = nullptr);
    ~PrintPreviewWidget() override;

    void setPrintSettings(const QSharedPointer<PrintSettings>& settings);
    void setPageNavigator(PrintPageNavigateWidget* navigator);
    void setDocument(DocumentDetail* document);

    // Starts a job of the current mode. The callbacks belong to this job alone and run on the
    // GUI thread; finished runs exactly once, after every progress call.
    void print(PrintProgress progress, PrintFinished finished, PrintCancelFlag cancel);
    // Where a job of the settings goes: a private spool handed to the printer (or the output
    // file) once the job is complete, with the paper and resolution of its sheets.
    printjob::JobTarget createTarget(const QString& title) const;

    std::shared_ptr<SizeModeCache> sizeCache() const { return m_sizeCache; }
    std::shared_ptr<PosterModeCache> posterCache() const { return m_posterCache; }
    std::shared_ptr<MultipageModeCache> multipageCache() const { return m_multipageCache; }

public slots:
    void updatePreview();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fetchSizeModeImage(const QVariant& data);
    void fetchPosterModeImage(const QVariant& data);
    void fetchMultipageModeImage(const QVariant& data);

    void printSizeModeAsPicture(const PrintSettings::SizeModeData& data, const std::shared_ptr<printjob::JobState>& state);
    void printPosterModeAsPicture(const PrintSettings::PosterModeData& data,
                                  const std::shared_ptr<printjob::JobState>& state);
    void printMultiPageModeAsPicture(const PrintSettings::MultiPagesModeData& data,
                                     const std::shared_ptr<printjob::JobState>& state);
    // Names the print document and queues the job; false when it could not be queued.
    void queueJob(const std::function<void()>& job);
    QList<PrintPageSource> jobPages(const QList<int>& numbers, const PrintLook& look) const;

    QRect previewSheetRect() const;
    int paintOffset(const QRect& sheet) const;
    void paintSheetFrame(QPainter& painter, const QRect& sheet) const;
    void paintSizeMode(QPainter& painter);
    void paintPosterMode(QPainter& painter);
    void paintMultipageMode(QPainter& painter);

    template <class Cache>
    void requestPreview(std::function<std::shared_ptr<Cache>()> work, std::shared_ptr<Cache> PrintPreviewWidget::*slot);

    QSharedPointer<PrintSettings> m_settings;
    QMetaObject::Connection m_settingsConnection;
    QPointer<PrintPageNavigateWidget> m_navigator;
    QPointer<DocumentDetail> m_document;
    std::shared_ptr<SizeModeCache> m_sizeCache;
    std::shared_ptr<PosterModeCache> m_posterCache;
    std::shared_ptr<MultipageModeCache> m_multipageCache;
};

Q_DECLARE_METATYPE(PrintPreviewWidget::SizeModeCache)
Q_DECLARE_METATYPE(PrintPreviewWidget::PosterModeCache)
Q_DECLARE_METATYPE(PrintPreviewWidget::MultipageModeCache)
