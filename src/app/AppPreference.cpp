/*
 * Holds the user's preferences in memory and keeps them in step with a JSON file. The constructor
 * opens the store and calls load(), which checks each value through StoredReader and replaces an
 * unusable one by a default. After that the getters answer from memory alone. A setter that sees a
 * real change stores it, writes the whole set with save() and then emits its signal; the blank
 * document settings have no signal. Custom page sizes are stored as numbers in the current measure
 * unit, so the unit and these numbers must always be read and written together.
 */
#include "app/AppPreference.h"

#include "app/FileUtils.h"
#include "app/Json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSizeF>

#include <cmath>
#include <functional>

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
    // QPageSize has no centimetre unit, so centimetres go through millimetres with factor 10: 2.5
    // cm is 25 mm. The other units keep factor 1, and a value outside the enum is treated as
    // millimetres.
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
    // The tolerance is relative: 1.0 and 1.000001 count as equal, 1.0 and 1.001 do not (0.001 *
    // 100000 = 100, more than 1). If one side is 0 the right side is 0, so only an exact 0
    // matches.
    return std::fabs(a - b) * 100000.f <= std::min(std::fabs(a), std::fabs(b));
}

// A stored value read by load(): `missing` when the member is absent, `bad` when it is there
// but not a whole number that `valid` accepts (hand edits, damage).
struct StoredReader {
    const QJsonObject object;
    // Set by any reader that meets an unusable value and never cleared here, so one reader object
    // must serve the whole of load() for the final flag to cover every key.
    bool damaged = false;

    int whole(const QString& key, int missing, int bad, const std::function<bool(int)>& valid)
    {
        if (!object.contains(key))
            return missing;
        // A member that is not a number, such as a string, becomes NaN and fails isfinite(). The
        // size limit has to be tested before int(number), because converting a double outside the
        // range of int is undefined. So 20 passes to `valid`, while 2.5 and 1e12 are refused
        // without reaching it.
        const double number = object.value(key).toDouble(std::nan(""));
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e9
            && valid(int(number)))
            return int(number);
        damaged = true;
        return bad;
    }

    double real(const QString& key, double missing, double bad, const std::function<bool(double)>& valid)
    {
        if (!object.contains(key))
            return missing;
        // As in whole(), a non-number turns into NaN; `valid` therefore only sees finite numbers
        // and needs no check of its own for NaN or infinity.
        const double number = object.value(key).toDouble(std::nan(""));
        if (std::isfinite(number) && valid(number))
            return number;
        damaged = true;
        return bad;
    }

    QString text(const QString& key, const QString& missing)
    {
        if (!object.contains(key))
            return missing;
        // The type is checked first because toString() would quietly turn a number into an empty
        // string, and the damage would go unnoticed.
        if (object.value(key).isString())
            return object.value(key).toString();
        damaged = true;
        return missing;
    }

    bool boolean(const QString& key, bool missing)
    {
        if (!object.contains(key))
            return missing;
        // Only true and false are accepted; a stored 1 or "true" counts as damage and gives the
        // default.
        if (object.value(key).isBool())
            return object.value(key).toBool();
        damaged = true;
        return missing;
    }
};

bool inRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

} // namespace

bool BlankFileSetting::operator==(const BlankFileSetting& other) const
{
    return fileName == other.fileName && pageCount == other.pageCount
        && pageSize == other.pageSize && orientation == other.orientation;
}

struct AppPreference::Private {
    // These initial values stay in force only when the constructor skips load(). load() brings its
    // own defaults for absent keys, and they differ in places: auto-save on with interval 10
    // there, off with 0 here.
    MeasureUnit measureUnit = MeasureUnit::Centimetre;
    int maxFileHistoryCount = 20;
    int pdfPageLayout = 3;
    ScaleMode scaleMode = XYZ;
    float scale = 1.0f;
    bool autoSave = false;
    int autoSaveInterval = 0;
    std::unique_ptr<Json> json;
    BlankFileSetting blankFileSetting;
    // The file holds values that loaded as defaults, or does not parse.
    bool damaged = false;
};

AppPreference::AppPreference()
    : d(std::make_unique<Private>())
{
    // Registered by name so that the signals carrying these enums also work over queued
    // connections.
    qRegisterMetaType<AppPreference::MeasureUnit>("AppPreference::MeasureUnit");
    qRegisterMetaType<AppPreference::ScaleMode>("AppPreference::ScaleMode");
    // Set before load() so that the name is also there when the store is not valid and load() is
    // skipped.
    d->blankFileSetting.fileName = tr("无标题");
    const QString path = userConfigPath(QStringLiteral("preference.json"));
    d->json = std::make_unique<Json>(path, QStringLiteral("."));
    // The raw bytes are kept for the check below, which must come after load(): load() assigns the
    // damaged flag and would overwrite an earlier result. Empty or blank content does not count as
    // damage.
    const QByteArray bytes = Json::readFile(path);
    if (d->json->isValid())
        load();
    // A file that does not parse loads as empty; it is kept until the next save.
    if (!bytes.trimmed().isEmpty() && !QJsonDocument::fromJson(bytes).isObject())
        d->damaged = true;
}

// Every change is saved when it is made; a file that loaded with defaults stays as it is.
AppPreference::~AppPreference() = default;

void AppPreference::load()
{
    // Each value that is there but unusable takes its default alone; the file stays as it is
    // until the next save.
    StoredReader stored{d->json->object()};
    // The enum has gaps, so a plain range test would let 4 and 5 through as units that no switch
    // here knows.
    const auto isUnit = [](int unit) { return unit == 0 || unit == 1 || unit == 2 || unit == 3 || unit == 6; };
    // The unit is read before the page size further down, since the stored width and height are
    // numbers in this unit.
    d->measureUnit = MeasureUnit(stored.whole(kUnit, int(MeasureUnit::Centimetre), int(MeasureUnit::Centimetre), isUnit));
    d->maxFileHistoryCount =
        stored.whole(kMaxFileHistoryCount, 20, 20, [](int count) { return inRange(count, 0, 100); });
    d->pdfPageLayout = stored.whole(kPdfPageLayout, 3, 3, [](int layout) { return inRange(layout, 1, 7); });
    // The enum values run from 1 to 4 without a gap, so the first and last names serve as the
    // range.
    d->scaleMode = ScaleMode(stored.whole(kScaleMode, XYZ, XYZ, [](int mode) { return inRange(mode, XYZ, FitHeight); }));
    // 10 % .. 6400 %, as the view shows them.
    d->scale = float(stored.real(kScale, 1.0, 1.0, [](double scale) { return scale > 0 && scale <= 64; }));
    d->autoSave = stored.boolean(kAutoSave, true);
    // The interval is in minutes, from 0 up to one day (24 * 60 = 1440).
    d->autoSaveInterval =
        stored.whole(kAutoSaveInterval, 10, 10, [](int minutes) { return inRange(minutes, 0, 24 * 60); });

    BlankFileSetting& blank = d->blankFileSetting;
    blank.fileName = stored.text(kBlankFileName, tr("无标题"));
    blank.orientation = stored.whole(kBlankOrientation, 0, 0, [](int orientation) { return inRange(orientation, 0, 1); });
    blank.pageCount = stored.whole(kBlankPageCount, 1, 1, [](int count) { return inRange(count, 1, 1000); });
    const int id = stored.whole(kBlankPageSizeId, 0, 0, [](int id) { return inRange(id, 0, QPageSize::LastPageSize); });
    // Width and height matter only for a custom size; for a standard size the id says it all and
    // stored lengths are ignored.
    if (id == QPageSize::Custom) {
        const auto isLength = [](double length) { return length > 0 && length <= 99999; };
        // Here absent and unusable differ: an absent length takes 10, an unusable one takes -1,
        // which makes the test below choose A4. In centimetres, width 12.5 with no height gives a
        // page of 125 x 100 mm; width "abc" gives A4.
        const double width = stored.real(kBlankPageSizeW, 10, -1, isLength);
        const double height = stored.real(kBlankPageSizeH, 10, -1, isLength);
        const QPageSize custom = pageSizeInUnit(QSizeF(width, height), d->measureUnit);
        // The match in pageSizeInUnit() is fuzzy, so a size stored as custom may come back as a
        // standard one; the next save() then writes that standard id.
        blank.pageSize = width > 0 && height > 0 && custom.isValid() ? custom : QPageSize(QPageSize::A4);
    } else {
        blank.pageSize = QPageSize(QPageSize::PageSizeId(id));
    }
    // Assigned last, once every key has been read.
    d->damaged = stored.damaged;
}

bool AppPreference::isStoredFileDamaged() const
{
    return d->damaged;
}

void AppPreference::save()
{
    Json& json = *d->json;
    // Every value is written, not just the changed one, so a single change also replaces unusable
    // values on file by the defaults in memory. It also keeps custom lengths right after a change
    // of unit: a page 10 cm wide is stored as 100 once the unit is millimetres.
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
        // Converted with the same unit that is stored above, which is what load() relies on when
        // it reads the numbers back.
        const QSizeF size = pageSizeValue(blank.pageSize, d->measureUnit);
        json.setValue(kBlankPageSizeW, size.width());
        json.setValue(kBlankPageSizeH, size.height());
    }
    json.save();
    d->damaged = false;
}

int AppPreference::pdfPageLayout() const
{
    return d->pdfPageLayout;
}

void AppPreference::setPdfPageLayout(int layout)
{
    // The pattern of the setters: return on an equal value, store, save, then emit. The early
    // return ends loops in which a slot sets the value it was just told, and emitting last lets
    // slots read the new value. No range is checked, so the caller must pass 1 to 7; load() would
    // turn a stored 9 into 3.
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
    // A change within the tolerance is dropped entirely: the old value stays, nothing is written
    // and no signal goes out.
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
    // Both auto-save setters emit this one signal with the full pair, so a slot never has to ask
    // for the other half.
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
    // A reference to the live settings: its contents change with the next setBlankFileSetting(),
    // so take a copy to edit or compare.
    return d->blankFileSetting;
}

void AppPreference::setBlankFileSetting(const BlankFileSetting& setting)
{
    if (d->blankFileSetting == setting)
        return;
    // No signal follows, so code that shows these settings has to fetch them again.
    d->blankFileSetting = setting;
    save();
}

QString AppPreference::measureUnitName() const
{
    return unitName(d->measureUnit);
}

QString AppPreference::unitName(MeasureUnit unit)
{
    // There is no default branch, so compilers can warn when a unit is added but not named here. A
    // value outside the enum gives an empty string.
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

QPageSize AppPreference::pageSizeInUnit(const QSizeF& size, MeasureUnit unit)
{
    double factor = 1;
    const QPageSize::Unit pageUnit = pageSizeUnit(unit, &factor);
    // The size is scaled before matching: 14.8 x 21 cm becomes 148 x 210 mm, which is A5.
    return QPageSize(size * factor, pageUnit, QString(), QPageSize::FuzzyMatch);
}

QSizeF AppPreference::pageSizeValue(const QPageSize& size, MeasureUnit unit)
{
    double factor = 1;
    const QPageSize::Unit pageUnit = pageSizeUnit(unit, &factor);
    // The inverse of pageSizeInUnit(): a custom width of 125 mm gives 125 / 10 = 12.5 in
    // centimetres.
    return size.size(pageUnit) / factor;
}

QString AppPreference::unitAbbreviation(MeasureUnit unit)
{
    switch (unit) {
    case MeasureUnit::Millimetre:
        return QStringLiteral("mm");
    case MeasureUnit::Point:
        return tr("点");
    case MeasureUnit::Inch:
        return QStringLiteral("in");
    case MeasureUnit::Pica:
        return QStringLiteral("Pica");
    case MeasureUnit::Centimetre:
        return QStringLiteral("cm");
    }
    return QString();
}
