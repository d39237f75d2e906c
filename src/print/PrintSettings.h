// The settings of one print job: printer, copies, paper, pages, colour and the print mode with
// its data. Page numbers are 1-based.
#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPageSize>
#include <QPair>
#include <QVariant>

#include <memory>

class DocumentDetail;

// A QObject so that a preview can follow it through signals. Values sit in Private, and the mode
// data travels as a QVariant whose type depends on the print mode.
class PrintSettings : public QObject {
    Q_OBJECT
public:
    // Combines with the subset mode below: the range gives the pages, the subset then keeps all,
    // the odd or the even ones. CurrentPage ignores the subset.
    enum PageRangeMode { AllPages = 0, CurrentPage = 1, CustomizePages = 2 };
    Q_ENUM(PageRangeMode)
    enum PageRangeSubsetMode { AllPagesInRange = 0, OnlyOddPagesInRange = 1, OnlyEvenPagesInRange = 2 };
    Q_ENUM(PageRangeSubsetMode)
    enum PrintMode { Size = 0, Poster = 1, MultiPages = 2 };
    // The mode also decides which of the three data structs below the QVariant is expected to
    // hold.
    Q_ENUM(PrintMode)
    enum PrintContent { MainBody = 1, Form = 2, Annotation = 4, OverlapPrint = 8 };
    // The values are single bits, so contents can be combined: MainBody | Form is 3.
    Q_DECLARE_FLAGS(PrintContents, PrintContent)
    Q_FLAG(PrintContents)
    enum Orientation { Portrait = 0, Landscape = 1 };
    Q_ENUM(Orientation)
    enum ColorMode { GrayScale = 0, Color = 1 };
    Q_ENUM(ColorMode)
    enum PageOrder { FirstPageFirst = 0, LastPageFirst = 1 };
    Q_ENUM(PageOrder)

    struct SizeModeData {
        // 0 fit to the paper, 1 actual size, 2 custom scale.
        int scaleType = 0;
        double scale = 1.0;
        // scale is compared even when scaleType is 0 or 1, so a change of scale alone counts as a
        // change of settings.
        bool operator==(const SizeModeData& o) const { return scaleType == o.scaleType && scale == o.scale; }
    };
    struct PosterModeData {
        float tileScale = 1.0f;
        // Centimetres.
        float overlap = 0.0f;
        bool cropMark = false;
        bool tag = false;
        // Compares the floats exactly, without tolerance, so the slightest difference triggers a
        // new preview.
        bool operator==(const PosterModeData& o) const
        {
            return tileScale == o.tileScale && overlap == o.overlap && cropMark == o.cropMark && tag == o.tag;
        }
    };
    struct MultiPagesModeData {
        // Both must be at least 1; multiPagesModeData() replaces the whole struct by these
        // defaults otherwise.
        int rows = 1;
        int columns = 2;
        // 0 horizontal, 1 horizontal reversed, 2 vertical, 3 vertical reversed.
        int pageOrder = 0;
        bool operator==(const MultiPagesModeData& o) const
        {
            return rows == o.rows && columns == o.columns && pageOrder == o.pageOrder;
        }
    };

    PrintSettings(DocumentDetail* const& document, QObject* parent = nullptr);
    // Defined in the .cpp, where Private is complete; unique_ptr could not delete the incomplete
    // type from here.
    ~PrintSettings() override;

    DocumentDetail* document() const;

    int pageCount() const;
    int copies() const;
    bool printAsImage() const;
    QString printerName() const;
    QPageSize paperSize() const;
    Orientation orientation() const;
    ColorMode colorMode() const;
    PageRangeMode pageRangeMode() const;
    QString pageRangeText() const;
    // The parsed pages in the chosen page order, before the odd or even filter.
    QList<int> rangePageList() const;
    // The pages left after the subset filter, in the same order as rangePageList().
    QList<int> pageIndexList() const;
    PageRangeSubsetMode pageRangeSubsetMode() const;
    PageOrder pageOrder() const;
    // The data comes back exactly as it was set; pass it through the static helper of its mode
    // before using it.
    QPair<PrintMode, QVariant> printMode() const;
    bool autoRotation() const;
    bool autoAlignCenter() const;
    PrintContents printContents() const;
    int resolution() const;
    // A PDF file the job writes instead of going to a printer; empty for a printer.
    QString outputFile() const;

    // 1 unless the mode is MultiPages; then rows x columns.
    int pagesPerSheet() const;

    // Emits no signal and leaves the page lists alone. Set it before the range text, which is
    // capped by this count.
    void setPageCount(int count);
    void setCopies(int copies);
    void setPrintAsImage(bool image);
    void setPrinterName(const QString& name);
    void setResolution(int dpi);
    void setOutputFile(const QString& path);
    void setPaperSize(const QPageSize& size);
    void setOrientation(Orientation orientation);
    void setColorMode(ColorMode mode);
    void setPageRangeMode(PageRangeMode mode);
    void setPageRangeSubsetMode(PageRangeSubsetMode mode);
    void setPageOrder(PageOrder order);
    // Mode and data are set in one call so that they cannot disagree between two signals.
    void setPrintMode(PrintMode mode, const QVariant& data);
    void setAutoRotation(bool enable);
    void setAutoAlignCenter(bool enable);
    void setPrintContents(PrintContents contents);
    // Turns the given flags on or off and leaves the others as they are.
    void setPrintContentFlag(PrintContents flags, bool on);
    // Does nothing without a document. Emits no signal, and leaves both page lists up to date when
    // it returns.
    void setPageRangeText(const QString& text);

    // The mode data held, or the mode's defaults when it does not convert.
    static SizeModeData sizeModeData(const QVariant& data);
    static PosterModeData posterModeData(const QVariant& data);
    static MultiPagesModeData multiPagesModeData(const QVariant& data);
    // The page numbers a range text names for a document of pageCount pages (no order).
    static QList<int> parsePageRange(const QString& text, int pageCount);

signals:
    void orientationChanged(PrintSettings::Orientation orientation);
    void colorModeChanged(PrintSettings::ColorMode mode);
    void paperSizeChanged(QPageSize paperSize);
    void pageRangeModeChanged(PrintSettings::PageRangeMode mode);
    void pageIndexListChanged(QList<int> list);
    void pageRangeSubsetModeChanged(PrintSettings::PageRangeSubsetMode mode);
    void pageOrderChanged(PrintSettings::PageOrder order);
    void printModeChanged(PrintSettings::PrintMode mode, QVariant data);
    void autoRotationChanged(bool enable);
    void autoAlignCenterChanged(bool enable);
    void printContentsChanged(PrintSettings::PrintContents contents);
    // Follows the specific signal of a change, so one connection is enough for a listener that
    // only needs to redraw.
    void settingsChanged();

private:
    // Must run after each change to the range list, the range mode or the subset mode.
    void derivePageIndexList();

    struct Private;
    std::unique_ptr<Private> d;
    // Not owned, and not cleared when the document is destroyed.
    DocumentDetail* m_document = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(PrintSettings::PrintContents)
Q_DECLARE_METATYPE(PrintSettings::SizeModeData)
Q_DECLARE_METATYPE(PrintSettings::PosterModeData)
Q_DECLARE_METATYPE(PrintSettings::MultiPagesModeData)
