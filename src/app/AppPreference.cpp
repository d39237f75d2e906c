#include "app/AppPreference.h"

#include "app/FileUtils.h"
#include "app/Json.h"

#include <QSizeF>

#include <cmath>

namespace {

const QString kUnit = QStringLiteral("unit");
const QString kMaxFileHistoryCount = QStringLiteral("maxFileHistoryCount");
const QString kPdfPageLayout = QStringLiteral("pdfPageLayout");
const QString kScaleMode = QStringLiteral("scaleMode");
const QString kScale = QStringLiteral("scale");
const QString kAutoSave = QStringLiteral("autoSave");
const QString kAutoSaveInterval = QStringLiteral("autoSaveInterval");
const QString kBlankFileName = QStringLiteral("blankFileFileName");
const QString kBlankPageCount = QStringLiteral("blankFileFilePageCount");
const QString kBlankOrientation = QStringLiteral("blankFileOrientation");
const QString kBlankPageSizeId = QStringLiteral("blankFilePageSizeId");
const QString kBlankPageSizeW = QStringLiteral("blankFilePageSizeW");
const QString kBlankPageSizeH = QStringLiteral("blankFilePageSizeH");

// The page-size unit for a measure unit and the factor from that unit to the page-size unit.
QPageSize::Unit pageSizeUnit(AppPreference::MeasureUnit unit, double* factor)
{
    *factor = 1;
    switch (unit) {
    case AppPreference::MeasureUnit::Point:
        return QPageSize::Point;
    case AppPreference::MeasureUnit::Inch:
        return QPageSize::Inch;
    case AppPreference::MeasureUnit::Pica:
        return QPageSize::Pica;
    case AppPreference::MeasureUnit::Centimetre:
        *factor = 10;
        return QPageSize::Millimeter;
    case AppPreference::MeasureUnit::Millimetre:
    default:
        return QPageSize::Millimeter;
    }
}

// Equal when the difference times 100000 is not larger than the smaller magnitude.
bool sameScale(float a, float b)
{
    return std::fabs(a - b) * 100000.f <= std::min(std::fabs(a), std::fabs(b));
}

} // namespace

bool BlankFileSetting::operator==(const BlankFileSetting& other) const
{
    return fileName == other.fileName && pageCount == other.pageCount
        && pageSize == other.pageSize && orientation == other.orientation;
}

struct AppPreference::Private {
    MeasureUnit measureUnit = MeasureUnit::Centimetre;
    int maxFileHistoryCount = 20;
    int pdfPageLayout = 3;
    ScaleMode scaleMode = XYZ;
    float scale = 1.0f;
    bool autoSave = false;
    int autoSaveInterval = 0;
    std::unique_ptr<Json> json;
    BlankFileSetting blankFileSetting;
};

AppPreference::AppPreference()
    : d(std::make_unique<Private>())
{
    qRegisterMetaType<AppPreference::MeasureUnit>("AppPreference::MeasureUnit");
    qRegisterMetaType<AppPreference::ScaleMode>("AppPreference::ScaleMode");
    d->blankFileSetting.fileName = tr("无标题");
    d->json = std::make_unique<Json>(userConfigPath(QStringLiteral("preference.json")),
                                     QStringLiteral("."));
    if (d->json->isValid())
        load();
}

AppPreference::~AppPreference()
{
    save();
}

void AppPreference::load()
{
    const Json& json = *d->json;
    d->measureUnit = MeasureUnit(json.intValue(kUnit, 0));
    d->maxFileHistoryCount = json.intValue(kMaxFileHistoryCount, 20);
    d->pdfPageLayout = json.intValue(kPdfPageLayout, 0);
    d->scaleMode = ScaleMode(json.intValue(kScaleMode, 1));
    d->scale = float(json.doubleValue(kScale, 1.0));
    d->autoSave = json.boolValue(kAutoSave, true);
    d->autoSaveInterval = json.intValue(kAutoSaveInterval, 10);

    BlankFileSetting& blank = d->blankFileSetting;
    blank.fileName = json.stringValue(kBlankFileName, tr("无标题"));
    blank.orientation = json.intValue(kBlankOrientation, 0);
    blank.pageCount = json.intValue(kBlankPageCount, 1);
    const int id = json.intValue(kBlankPageSizeId, 0);
    if (id == QPageSize::Custom) {
        double factor = 1;
        const QPageSize::Unit unit = pageSizeUnit(d->measureUnit, &factor);
        const QSizeF size(json.doubleValue(kBlankPageSizeW, 10) * factor,
                          json.doubleValue(kBlankPageSizeH, 10) * factor);
        blank.pageSize = QPageSize(size, unit, QString(), QPageSize::FuzzyMatch);
    } else {
        blank.pageSize = QPageSize(QPageSize::PageSizeId(id));
    }
}

void AppPreference::save()
{
    Json& json = *d->json;
    json.setValue(kUnit, int(d->measureUnit));
    json.setValue(kMaxFileHistoryCount, d->maxFileHistoryCount);
    json.setValue(kPdfPageLayout, d->pdfPageLayout);
    json.setValue(kScaleMode, int(d->scaleMode));
    json.setValue(kScale, double(d->scale));
    json.setValue(kAutoSave, d->autoSave);
    json.setValue(kAutoSaveInterval, d->autoSaveInterval);

    const BlankFileSetting& blank = d->blankFileSetting;
    json.setValue(kBlankFileName, blank.fileName);
    json.setValue(kBlankPageCount, blank.pageCount);
    json.setValue(kBlankOrientation, blank.orientation);
    json.setValue(kBlankPageSizeId, int(blank.pageSize.id()));
    if (blank.pageSize.id() == QPageSize::Custom) {
        double factor = 1;
        const QPageSize::Unit unit = pageSizeUnit(d->measureUnit, &factor);
        const QSizeF size = blank.pageSize.size(unit);
        json.setValue(kBlankPageSizeW, size.width() / factor);
        json.setValue(kBlankPageSizeH, size.height() / factor);
    }
    json.save();
}

int AppPreference::pdfPageLayout() const
{
    return d->pdfPageLayout;
}

void AppPreference::setPdfPageLayout(int layout)
{
    if (d->pdfPageLayout == layout)
        return;
    d->pdfPageLayout = layout;
    save();
    emit pageLayoutChanged(layout);
}

AppPreference::ScaleMode AppPreference::scaleMode() const
{
    return d->scaleMode;
}

void AppPreference::setScaleMode(ScaleMode mode)
{
    if (d->scaleMode == mode)
        return;
    d->scaleMode = mode;
    save();
    emit scaleModeChanged(mode);
}

float AppPreference::scale() const
{
    return d->scale;
}

void AppPreference::setScale(float scale)
{
    if (sameScale(d->scale, scale))
        return;
    d->scale = scale;
    save();
    emit scaleChanged(scale);
}

AppPreference::MeasureUnit AppPreference::measureUnit() const
{
    return d->measureUnit;
}

void AppPreference::setMeasureUnit(MeasureUnit unit)
{
    if (d->measureUnit == unit)
        return;
    d->measureUnit = unit;
    save();
    emit measureUnitChanged(unit);
}

int AppPreference::maxFileHistoryCount() const
{
    return d->maxFileHistoryCount;
}

void AppPreference::setMaxFileHistoryCount(int count)
{
    if (d->maxFileHistoryCount == count)
        return;
    d->maxFileHistoryCount = count;
    save();
    emit maxFileHistoryCountChanged(count);
}

bool AppPreference::autoSave() const
{
    return d->autoSave;
}

void AppPreference::setAutoSave(bool autoSave)
{
    if (d->autoSave == autoSave)
        return;
    d->autoSave = autoSave;
    save();
    emit autoSaveChanged(d->autoSave, d->autoSaveInterval);
}

int AppPreference::autoSaveInterval() const
{
    return d->autoSaveInterval;
}

void AppPreference::setAutoSaveInterval(int interval)
{
    if (d->autoSaveInterval == interval)
        return;
    d->autoSaveInterval = interval;
    save();
    emit autoSaveChanged(d->autoSave, d->autoSaveInterval);
}

const BlankFileSetting& AppPreference::blankFileSetting() const
{
    return d->blankFileSetting;
}

void AppPreference::setBlankFileSetting(const BlankFileSetting& setting)
{
    if (d->blankFileSetting == setting)
        return;
    d->blankFileSetting = setting;
    save();
}

QString AppPreference::measureUnitName() const
{
    return unitName(d->measureUnit);
}

QString AppPreference::unitName(MeasureUnit unit)
{
    switch (unit) {
    case MeasureUnit::Millimetre:
        return tr("毫米");
    case MeasureUnit::Point:
        return tr("点");
    case MeasureUnit::Inch:
        return tr("英寸");
    case MeasureUnit::Pica:
        return tr("皮卡");
    case MeasureUnit::Centimetre:
        return tr("厘米");
    }
    return QString();
}

QString AppPreference::unitAbbreviation(MeasureUnit unit)
{
    switch (unit) {
    case MeasureUnit::Millimetre:
        return QStringLiteral("mm");
    case MeasureUnit::Point:
        return tr("Point");
    case MeasureUnit::Inch:
        return QStringLiteral("in");
    case MeasureUnit::Pica:
        return QStringLiteral("Pica");
    case MeasureUnit::Centimetre:
        return QStringLiteral("cm");
    }
    return QString();
}
