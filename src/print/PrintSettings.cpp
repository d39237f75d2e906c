/*
 * Stores one job's print settings and tells listeners when they change. Setters that shape the
 * sheet ignore an equal value, store a new one, then emit their own signal followed by
 * settingsChanged(); those for copies, printer name, resolution, page count and output file store
 * silently. Pages are chosen in two stages: setPageRangeText() parses the text into rangePageList,
 * and derivePageIndexList() filters that into pageIndexList. Call setPageCount() before
 * setPageRangeText(), which reads the stored count once and is not run again when the count
 * changes.
 */
#include "print/PrintSettings.h"

#include "document/DocumentDetail.h"

#include <algorithm>
#include <set>

// printMode and modeData belong together and are replaced together in setPrintMode().
// rangePageList holds the parsed range in the current page order, and pageIndexList is derived
// from it, so code that alters the first must derive the second again.
struct PrintSettings::Private {
    int pageCount = 0;
    int copies = 1;
    bool printAsImage = false;
    QString printerName;
    QPageSize paperSize = QPageSize(QPageSize::A4);
    Orientation orientation = Portrait;
    ColorMode colorMode = Color;
    PageRangeMode pageRangeMode = AllPages;
    QString pageRangeText;
    QList<int> rangePageList;
    QList<int> pageIndexList;
    PageRangeSubsetMode subsetMode = AllPagesInRange;
    PageOrder pageOrder = FirstPageFirst;
    PrintMode printMode = Size;
    QVariant modeData = QVariant::fromValue(SizeModeData());
    bool autoRotation = false;
    bool autoAlignCenter = false;
    PrintContents printContents = MainBody;
    int resolution = 1200;
    QString outputFile;
};

// Only the pointer is copied; the document is not owned and must stay alive as long as
// setPageRangeText() may be called.
PrintSettings::PrintSettings(DocumentDetail* const& document, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>()), m_document(document)
{
    qRegisterMetaType<PrintSettings::SizeModeData>("PrintSettings::SizeModeData");
    qRegisterMetaType<PrintSettings::PosterModeData>("PrintSettings::PosterModeData");
    qRegisterMetaType<PrintSettings::MultiPagesModeData>("PrintSettings::MultiPagesModeData");
}

PrintSettings::~PrintSettings() = default;

DocumentDetail* PrintSettings::document() const { return m_document; }
int PrintSettings::pageCount() const { return d->pageCount; }
int PrintSettings::copies() const { return d->copies; }
bool PrintSettings::printAsImage() const { return d->printAsImage; }
QString PrintSettings::printerName() const { return d->printerName; }
QPageSize PrintSettings::paperSize() const { return d->paperSize; }
PrintSettings::Orientation PrintSettings::orientation() const { return d->orientation; }
PrintSettings::ColorMode PrintSettings::colorMode() const { return d->colorMode; }
PrintSettings::PageRangeMode PrintSettings::pageRangeMode() const { return d->pageRangeMode; }
QString PrintSettings::pageRangeText() const { return d->pageRangeText; }
QList<int> PrintSettings::rangePageList() const { return d->rangePageList; }
QList<int> PrintSettings::pageIndexList() const { return d->pageIndexList; }
PrintSettings::PageRangeSubsetMode PrintSettings::pageRangeSubsetMode() const { return d->subsetMode; }
PrintSettings::PageOrder PrintSettings::pageOrder() const { return d->pageOrder; }
QPair<PrintSettings::PrintMode, QVariant> PrintSettings::printMode() const { return {d->printMode, d->modeData}; }
bool PrintSettings::autoRotation() const { return d->autoRotation; }
bool PrintSettings::autoAlignCenter() const { return d->autoAlignCenter; }
PrintSettings::PrintContents PrintSettings::printContents() const { return d->printContents; }
int PrintSettings::resolution() const { return d->resolution; }
QString PrintSettings::outputFile() const { return d->outputFile; }

int PrintSettings::pagesPerSheet() const
{
    if (d->printMode != MultiPages)
        return 1;
    // Read through the checking helper, so a grid with no rows, say 0 x 3, counts as the default 1
    // x 2 and gives 2 pages, not 0.
    const MultiPagesModeData data = multiPagesModeData(d->modeData);
    return data.rows * data.columns;
}

void PrintSettings::setPageCount(int count) { d->pageCount = count; }
void PrintSettings::setCopies(int copies) { d->copies = copies; }
void PrintSettings::setPrintAsImage(bool image) { d->printAsImage = image; }
void PrintSettings::setPrinterName(const QString& name) { d->printerName = name; }
void PrintSettings::setOutputFile(const QString& path) { d->outputFile = path; }

void PrintSettings::setResolution(int dpi)
{
    // Zero and negative values are ignored, so the stored resolution stays positive.
    if (dpi > 0)
        d->resolution = dpi;
}

void PrintSettings::setPaperSize(const QPageSize& size)
{
    // Compares the dimensions and not the names, so an equivalent size under another name leaves
    // the stored one in place.
    if (size.isEquivalentTo(d->paperSize))
        return;
    d->paperSize = size;
    emit paperSizeChanged(size);
    emit settingsChanged();
}

void PrintSettings::setOrientation(Orientation orientation)
{
    if (orientation == d->orientation)
        return;
    d->orientation = orientation;
    emit orientationChanged(orientation);
    emit settingsChanged();
}

void PrintSettings::setColorMode(ColorMode mode)
{
    if (mode == d->colorMode)
        return;
    d->colorMode = mode;
    emit colorModeChanged(mode);
    emit settingsChanged();
}

void PrintSettings::setPageRangeMode(PageRangeMode mode)
{
    if (mode == d->pageRangeMode)
        return;
    d->pageRangeMode = mode;
    // The list is derived before the signals go out, so a slot that reads pageIndexList() sees the
    // new state. The range itself is not parsed again here; it stays as the last
    // setPageRangeText() left it.
    derivePageIndexList();
    emit pageRangeModeChanged(mode);
    emit settingsChanged();
}

void PrintSettings::setPageRangeSubsetMode(PageRangeSubsetMode mode)
{
    if (mode == d->subsetMode)
        return;
    d->subsetMode = mode;
    derivePageIndexList();
    emit pageRangeSubsetModeChanged(mode);
    emit settingsChanged();
}

void PrintSettings::setPageOrder(PageOrder order)
{
    if (order == d->pageOrder)
        return;
    d->pageOrder = order;
    // There are just two orders, so each change is one reversal: 1, 2, 3 becomes 3, 2, 1 and back.
    // This relies on the list already being in the previous order.
    std::reverse(d->rangePageList.begin(), d->rangePageList.end());
    derivePageIndexList();
    emit pageOrderChanged(order);
    emit settingsChanged();
}

void PrintSettings::setPrintMode(PrintMode mode, const QVariant& data)
{
    if (mode == d->printMode) {
        bool same = false;
        switch (mode) {
        case Size: same = sizeModeData(data) == sizeModeData(d->modeData); break;
        case Poster: same = posterModeData(data) == posterModeData(d->modeData); break;
        case MultiPages: same = multiPagesModeData(data) == multiPagesModeData(d->modeData); break;
        }
        // Data of a wrong type converts to the defaults and could look equal to stored defaults.
        // Comparing the stored types as well makes such a change count.
        if (same && data.userType() == d->modeData.userType())
            return;
    }
    d->printMode = mode;
    d->modeData = data;
    emit printModeChanged(mode, data);
    emit settingsChanged();
}

void PrintSettings::setAutoRotation(bool enable)
{
    if (enable == d->autoRotation)
        return;
    d->autoRotation = enable;
    emit autoRotationChanged(enable);
    emit settingsChanged();
}

void PrintSettings::setAutoAlignCenter(bool enable)
{
    if (enable == d->autoAlignCenter)
        return;
    d->autoAlignCenter = enable;
    emit autoAlignCenterChanged(enable);
    emit settingsChanged();
}

void PrintSettings::setPrintContents(PrintContents contents)
{
    if (contents == d->printContents)
        return;
    d->printContents = contents;
    emit printContentsChanged(contents);
    emit settingsChanged();
}

void PrintSettings::setPrintContentFlag(PrintContents flags, bool on)
{
    // Switching on is skipped only when all the given flags are already set; one missing flag is
    // enough to go on.
    if (on && (d->printContents & flags) == flags)
        return;
    // Flags not named keep their state: MainBody | Annotation is 5, and switching Annotation off
    // leaves 1.
    d->printContents = on ? (d->printContents | flags) : (d->printContents & ~flags);
    emit printContentsChanged(d->printContents);
    emit settingsChanged();
}

QList<int> PrintSettings::parsePageRange(const QString& text, int pageCount)
{
    // The set sorts the pages and removes repeats, so "3,1-2,2" gives 1, 2, 3.
    std::set<int> numbers;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QStringList pieces = part.split(QLatin1Char('-'));
        // Text that is not a number reads as 0 and is filtered out at the end. A part with more
        // than one dash, such as "1-2-3", matches neither branch and adds nothing.
        if (pieces.size() == 1) {
            numbers.insert(pieces.at(0).toInt());
        } else if (pieces.size() == 2) {
            bool endIsNumber = false;
            const int end = pieces.at(1).toInt(&endIsNumber);
            // An open end runs to the last page: "5-" with 8 pages gives 5 to 8. A given end is
            // capped at pageCount, which also bounds the loop for huge numbers, and a reversed
            // range such as "5-3" adds nothing.
            const int last = endIsNumber ? qMin(end, pageCount) : pageCount;
            // A missing start counts from the first page; 0 is dropped below.
            for (int page = pieces.at(0).toInt(); page <= last; ++page)
                numbers.insert(page);
        }
    }
    QList<int> pages;
    for (int page : numbers) {
        // Single numbers were not capped above, so pages past the end are removed here together
        // with 0.
        if (page > 0 && page <= pageCount)
            pages.append(page);
    }
    return pages;
}

void PrintSettings::setPageRangeText(const QString& text)
{
    if (!m_document)
        return;
    d->pageRangeText = text;
    // Open ends stop at the stored count; every page must lie in the document as it is now.
    QList<int> pages = parsePageRange(text, d->pageCount);
    const int documentPages = m_document->pageCount();
    // With a stored count of 10 and a document of 8 pages, "5-" first gives 5 to 10, and this
    // drops 9 and 10.
    pages.erase(std::remove_if(pages.begin(), pages.end(), [documentPages](int p) { return p > documentPages; }),
                pages.end());
    // Parsing yields ascending order, so the list is turned here to match the page order already
    // chosen; setPageOrder() depends on that.
    if (d->pageOrder == LastPageFirst)
        std::reverse(pages.begin(), pages.end());
    d->rangePageList = pages;
    derivePageIndexList();
}

void PrintSettings::derivePageIndexList()
{
    // The odd or even filter does not apply to a single current page.
    if (d->pageRangeMode == CurrentPage || d->subsetMode == AllPagesInRange) {
        d->pageIndexList = d->rangePageList;
        return;
    }
    // Page numbers are positive, so page % 2 is 1 for odd and 0 for even. Filtering keeps the
    // order: 5, 4, 3, 2, 1 with odd pages only becomes 5, 3, 1.
    const int keep = d->subsetMode == OnlyOddPagesInRange ? 1 : 0;
    d->pageIndexList.clear();
    for (int page : qAsConst(d->rangePageList)) {
        if (page % 2 == keep)
            d->pageIndexList.append(page);
    }
}

PrintSettings::SizeModeData PrintSettings::sizeModeData(const QVariant& data)
{
    return data.canConvert<SizeModeData>() ? data.value<SizeModeData>() : SizeModeData();
}

PrintSettings::PosterModeData PrintSettings::posterModeData(const QVariant& data)
{
    return data.canConvert<PosterModeData>() ? data.value<PosterModeData>() : PosterModeData();
}

PrintSettings::MultiPagesModeData PrintSettings::multiPagesModeData(const QVariant& data)
{
    MultiPagesModeData result =
        data.canConvert<MultiPagesModeData>() ? data.value<MultiPagesModeData>() : MultiPagesModeData();
    // One bad dimension discards the whole value, page order included: 0 rows, 4 columns and order
    // 3 become 1 x 2 with order 0. The stored variant is not corrected, so readers should come
    // through this helper.
    if (result.rows < 1 || result.columns < 1)
        return MultiPagesModeData();
    return result;
}
