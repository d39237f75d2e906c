// Where a watermark description meets the engine, for one open document: builds new engine
// watermarks from descriptions and reads descriptions back from engine watermarks. Adding them
// to the document is left to the callers (WatermarkGroupCommand). Callers keep it in a
// std::shared_ptr; one thread at a time uses it.
#pragma once

#include "document/WatermarkInfo.h"

#include <kestrum/document.h>
#include <kestrum/watermarks.h>

#include <QList>
#include <QObject>

#include <memory>

class DocumentDetail;
class PdfImageBuilder;

class WatermarkCreate : public QObject {
    Q_OBJECT
public:
    explicit WatermarkCreate(QObject* parent = nullptr);
    ~WatermarkCreate() override;

    // Binds the builder to an open document and fetches its watermark list and the engine's
    // builders: on the worker while the caller waits (onWorker), else on the calling thread
    // (callers that run on the worker). A null document changes nothing.
    void initFactory(DocumentDetail* document, bool onWorker);

    // A new engine watermark as the description says, not part of the document; null without a
    // binding. A picture comes from the description's engine image or its image in memory, and
    // only without either from the file FilePath names.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermark> createWatermark(const WatermarkInfo& info, int pageCount) const;
    // The description of an engine watermark, with a new InfoID; the default text description
    // for a null watermark, and an empty text for a watermark without content.
    WatermarkInfo watermarkInfo(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermark>& watermark, int pageCount) const;

    DocumentDetail* document() const { return m_document; }
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermarks> watermarks() const { return m_watermarks; }
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFRenderer> renderer() const { return m_renderer; }

    // The 0-based page indexes a watermark lies on, as the engine lists them.
    static QList<int> pageIndexes(nsKestrum::IPDFWatermark* watermark);
    // The FilePath of a picture read back from a document.
    static QString currentImageText();

private:
    void fetch();

    DocumentDetail* m_document = nullptr; // not owned
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermarkFactory> m_watermarkFactory;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermarks> m_watermarks;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFRenderer> m_renderer;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFFactory> m_factory;
    std::shared_ptr<PdfImageBuilder> m_imageCreate;
};
