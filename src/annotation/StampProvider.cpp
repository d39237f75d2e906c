/*
 * Builds the stamp catalogue and answers lookups by name from it. The constructor fills two
 * tables: finished templates and pictures in m_templates, and builder functions in
 * m_dynamicTemplates for stamps whose text depends on the moment of drawing. A drawing request
 * copies an entry out under the read lock, then returns the stored paths, runs a builder, or
 * scales a picture that may first have to be decoded from its file. Slow work such as decoding or
 * laying out text happens outside the table lock, and the one cached decoded picture has a mutex
 * of its own. Custom records pass through customStampKeys first, so that they do not hide a
 * built-in stamp or each other.
 */
#include "annotation/StampProvider.h"

#include "app/CustomStampSettings.h"
#include "app/Units.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainterPath>

#include <spdlog/spdlog.h>

#include <QSet>

#include <algorithm>

namespace {

constexpr int kHeight = 50;
constexpr int kMargin = 6;
constexpr int kFrameWidth = 4;
constexpr int kFrameRadius = 4;

// One built-in text stamp. The name is both the caption drawn and a lookup key. The constructor
// puts the english text first in the key list, which makes it the key that nameForKey answers to.
// The strings are UTF-8 bytes and have to be read with fromUtf8.
struct TextStampRow {
    const char* name;
    const char* english;
    const char* capitals;
    QRgb color;
};

const QRgb kGreen = qRgb(107, 171, 19);
const QRgb kRed = qRgb(210, 86, 84);
const QRgb kBlue = qRgb(84, 167, 210);

const TextStampRow kStandardStamps[] = {
    {"已批准", "Approve", "APPROVED", kGreen},
    {"未批准", "Not Approve", "NOT APPROVED", kRed},
    {"草稿", "Draft", "DRAFT", kBlue},
    {"终稿", "Final", "FINAL", kGreen},
    {"已完成", "Completed", "COMPLETED", kGreen},
    {"机密", "Confidential", "CONFIDENTIAL", kRed},
    {"公开发布", "For Public Release", "FOR PUBLIC RELEASE", kBlue},
    {"不公开发布", "Not For Public Release", "NOT FOR PUBLIC RELEASE", kRed},
    {"请注释", "For Comment", "FOR COMMENT", kBlue},
    {"无效", "Void", "VOID", kRed},
    {"初步结果", "Preliminary Results", "PRELIMINARY RESULTS", kBlue},
    {"仅供参考", "Information Only", "INFORMATION ONLY", kBlue},
};

// Two keys here, "已批准" and "APPROVED", also belong to a row of kStandardStamps. A plain lookup of
// either finds the standard stamp, because m_templates is asked first. The dynamic one is reached
// by asking for a dynamic stamp, or by its "Dynamic-" key, which no standard row has.
const TextStampRow kDynamicStamps[] = {
    {"已修订", "Revised", "REVISED", kRed},
    {"已审阅", "Reviewed", "REVIEWED", kBlue},
    {"已收到", "Received", "RECEIVED", kBlue},
    {"已批准", "Authorized", "APPROVED", kGreen},
};

QSharedPointer<StampPathItem> outlineItem(const QPainterPath& path, const QColor& color)
{
    auto item = QSharedPointer<StampPathItem>::create();
    item->kind = StampPathItem::Outline;
    item->pen = QPen(color, kFrameWidth);
    item->path = path;
    return item;
}

QSharedPointer<StampPathItem> filledItem(const QPainterPath& path, const QColor& color)
{
    auto item = QSharedPointer<StampPathItem>::create();
    item->kind = StampPathItem::Filled;
    item->brush = QBrush(color, Qt::SolidPattern);
    item->path = path;
    return item;
}

// The point is the left end of the text's baseline, not its top corner, so callers add the font's
// ascent to the top margin.
QPainterPath textPath(const QPointF& at, const QFont& font, const QString& text)
{
    QPainterPath path;
    path.addText(at, font, text);
    return path;
}

QPainterPath framePath(int width, int height)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width, height), kFrameRadius, kFrameRadius);
    return path;
}

// Where the name is among the keys, -1 when it is not; anyCase compares without regard to case.
int keyIndex(const QStringList& keys, const QString& name, bool anyCase)
{
    const Qt::CaseSensitivity cs = anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int i = 0; i < keys.size(); ++i) {
        if (keys[i].compare(name, cs) == 0)
            return i;
    }
    return -1;
}

// The table entry one of whose keys is the name: one that matches exactly if there is one, else
// one that matches without regard to case.
template <class Table>
typename Table::const_iterator findKey(const Table& table, const QString& name)
{
    // The exact pass covers the whole table before the loose one starts, so an exact match wins
    // wherever it sits. Within one pass the first hit wins, and since a QHash has no fixed order,
    // two entries that differ only in case should be asked for by their exact spelling.
    for (bool anyCase : {false, true}) {
        for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
            if (keyIndex(it.key(), name, anyCase) >= 0)
                return it;
        }
    }
    return table.constEnd();
}

void registerMetaType()
{
    // The static local makes the registration run once, however often this is called.
    static const int id = qRegisterMetaType<StampPainterPathWorker::Ptr>("StampPainterPathWorker::Ptr");
    Q_UNUSED(id)
}

} // namespace

StampProvider::StampProvider()
{
    registerMetaType();
    QFont font(QStringLiteral("黑体"));
    font.setWeight(75);
    font.setItalic(true);
    for (const TextStampRow& row : kStandardStamps) {
        const QString name = QString::fromUtf8(row.name);
        addTextStamp({QString::fromUtf8(row.english), QString::fromUtf8(row.capitals), name}, name, QColor(row.color),
                     font, kHeight, kMargin);
    }
    for (const TextStampRow& row : kDynamicStamps) {
        const QString name = QString::fromUtf8(row.name);
        const QColor color(row.color);
        // The builder captures name, color and font by value, because the loop variables and the
        // local font are gone when it runs. The clock is read inside the builder, so each call
        // shows the time of that call and not of start-up.
        addDynamicStamp({QString::fromUtf8(row.english), QString::fromUtf8(row.capitals), name,
                         QStringLiteral("Dynamic-") + name},
                        name, [name, color, font] {
                            return buildDynamicStamp(name, color, font, kHeight, kMargin,
                                                     QDateTime::currentDateTime());
                        });
    }
    // Pictures are read when a stamp is drawn, at the size it is drawn.
    addCustomStamps(CustomStampSettings::instance()->customStamps());
}

QPixmap StampProvider::loadPicture(const QString& path)
{
    // A default QSize is (-1, -1), which is not valid, so the picture is decoded at its own size.
    return QPixmap::fromImage(decodePicture(path, QSize()));
}

QImage StampProvider::decodePicture(const QString& path, const QSize& maxSize)
{
    QImageReader reader(path);
    QSize fitted;
    if (maxSize.isValid()) {
        // From the file's header.
        const QSize size = reader.size();
        // fitted stays invalid when the file's size is unknown or already fits, and the scaling
        // steps below are then skipped.
        if (size.isValid() && !size.isEmpty() && fittedSize(size, maxSize) != size)
            fitted = fittedSize(size, maxSize);
    }
    // The reader scales 16 bits a channel pictures slowly, and only after decoding them whole:
    // those are decoded whole here and scaled down in 8 bits.
    const QImage::Format format = reader.imageFormat();
    const bool deep = format == QImage::Format_RGBA64 || format == QImage::Format_RGBX64
        || format == QImage::Format_RGBA64_Premultiplied || format == QImage::Format_Grayscale16;
    // The scaled size has to be set before read(), as the reader applies it while decoding.
    if (fitted.isValid() && !deep)
        reader.setScaledSize(fitted);
    QImage image = reader.read();
    if (image.isNull()) {
        spdlog::warn("Stamp picture \"{}\" cannot be read: {}", path.toStdString(),
                     reader.errorString().toStdString());
        return image;
    }
    // Reached mainly by the 16-bit pictures that were read whole. For example, 6000x4000 with a
    // maximum of 300x300 gives fitted 300x200 and step 1200x800: the fast pass goes to 1200x800,
    // the smooth one to 300x200.
    if (fitted.isValid() && image.size() != fitted) {
        // A quick step down to a few times the size, then a smooth one.
        const QSize step = fitted * 4;
        if (image.width() > step.width() && image.height() > step.height())
            image = image.scaled(step, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // Transparency survives the change to 8 bits only in a format with an alpha channel, so
        // the target format depends on the picture.
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32)
                    .scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

// The side that overshoots more sets the scale: 400x100 into 200x200 gives ratios 2 and 0.5, so
// the width becomes 200 and the height 100 / 2 = 50. Equal ratios take the width branch. Nothing
// is enlarged, fractions are cut off, and a maximum with a zero or negative side leaves the size
// as it is.
QSize StampProvider::fittedSize(const QSize& size, const QSize& maxSize)
{
    if (maxSize.width() <= 0 || maxSize.height() <= 0)
        return size;
    const float rw = float(size.width()) / maxSize.width();
    const float rh = float(size.height()) / maxSize.height();
    if (rw > 1 && rw >= rh)
        return QSize(maxSize.width(), int(size.height() / rw));
    if (rh > 1 && rh > rw)
        return QSize(int(size.width() / rh), maxSize.height());
    return size;
}

// The font is fitted to the height between the margins: a height of 50 and a margin of 6 leave 38.
// The width then follows from the measured text, so a longer caption makes a wider stamp and not a
// smaller font.
StampPainterPathWorker::Ptr StampProvider::buildTextStamp(const QString& name, const QColor& color, const QFont& font,
                                                          int height, int margin)
{
    QFont fitted(font);
    fitFontPixelSize(fitted, height - 2 * margin, 10);
    const QFontMetrics metrics(fitted);
    const int w = metrics.horizontalAdvance(name);
    auto stamp = StampPainterPathWorker::Ptr::create();
    stamp->items << outlineItem(framePath(w + 40, height), color)
                 << filledItem(textPath(QPointF(margin, margin + metrics.ascent()), fitted, name), color);
    stamp->size = QSize(w + 40, height);
    return stamp;
}

QString StampProvider::dynamicStampLine(const QDateTime& time)
{
    // The two-argument form of arg fills both places in one pass, so a "%2" inside the identity
    // name is not taken for a placeholder.
    return QStringLiteral("%1 %2").arg(CustomStampSettings::instance()->sealIdentity().name,
                                       time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

StampPainterPathWorker::Ptr StampProvider::buildDynamicStamp(const QString& caption, const QColor& color,
                                                             const QFont& font, int height, int margin,
                                                             const QDateTime& time)
{
    // The inner height shared by the two lines, less a gap of 2 between them. With height 50 and
    // margin 6 it is 36: the caption is fitted to int(21.6) = 21 and the line below to int(14.4) =
    // 14.
    const double c = height - 2 * margin - 2;
    QFont captionFont(font);
    fitFontPixelSize(captionFont, int(0.6 * c), 10);
    const QFontMetrics captionMetrics(captionFont);
    const int w1 = captionMetrics.horizontalAdvance(caption);
    auto stamp = StampPainterPathWorker::Ptr::create();
    stamp->items << filledItem(textPath(QPointF(margin, margin + captionMetrics.ascent()), captionFont, caption),
                               color);

    const QString line = dynamicStampLine(time);
    QFont lineFont(font);
    fitFontPixelSize(lineFont, int(0.4 * c), 10);
    const QFontMetrics lineMetrics(lineFont);
    const int w2 = lineMetrics.horizontalAdvance(line);
    // The second baseline lies below the caption's share and the gap: with the built-in sizes that
    // is 21.6 + 6 + 2 = 29.6 plus the ascent of the smaller font.
    stamp->items << filledItem(textPath(QPointF(margin, lineMetrics.ascent() + 0.6 * c + margin + 2), lineFont, line),
                               color);
    const int width = std::max(w1, w2) + 10;
    stamp->items << outlineItem(framePath(width, height), color);
    stamp->size = QSize(width, height);
    return stamp;
}

QHash<QStringList, StampEntry>::const_iterator StampProvider::findEntry(const QString& name) const
{
    return findKey(m_templates, name);
}

// Looks in m_templates first and in the builders only after that, so a dynamic stamp is reported
// as Path although no template is stored for it.
int StampProvider::stampKind(const QString& name) const
{
    QReadLocker locker(&m_lock);
    const auto it = findEntry(name);
    if (it != m_templates.constEnd())
        return it->kind;
    return findKey(m_dynamicTemplates, name) != m_dynamicTemplates.constEnd() ? StampEntry::Path : StampEntry::None;
}

bool StampProvider::contains(const QString& name) const
{
    return stampKind(name) != StampEntry::None;
}

// Returns a copy, since an iterator into the table may be used only while the lock is held. An
// unknown name gives an entry of kind None.
StampEntry StampProvider::findStamp(const QString& name) const
{
    QReadLocker locker(&m_lock);
    const auto it = findEntry(name);
    return it != m_templates.constEnd() ? *it : StampEntry();
}

StampProvider::Builder StampProvider::dynamicStampBuilder(const QString& name) const
{
    QReadLocker locker(&m_lock);
    const auto it = findKey(m_dynamicTemplates, name);
    return it != m_dynamicTemplates.constEnd() ? it.value() : Builder();
}

// With dynamic false a stored template is preferred, and the builders are asked only when there is
// none: "APPROVED" gives the standard stamp, "REVISED" a freshly built one. The stored template is
// handed out as a shared pointer, so a caller that changed it would change later drawings too.
StampPainterPathWorker::Ptr StampProvider::stampPainterPath(const QString& name, bool dynamic) const
{
    const StampEntry entry = findStamp(name);
    if (dynamic || entry.kind != StampEntry::Path) {
        // Built outside the lock: it reads the settings and the clock.
        const Builder builder = dynamicStampBuilder(name);
        return builder ? builder() : StampPainterPathWorker::Ptr();
    }
    return entry.value.value<StampPainterPathWorker::Ptr>();
}

QPixmap StampProvider::imageStamp(const QString& name, const QSize& maxSize) const
{
    const StampEntry entry = findStamp(name);
    if (entry.kind != StampEntry::Image)
        return QPixmap();
    // The type held in the variant tells the two sorts of image stamp apart: a string is a file
    // path, otherwise the picture itself is held.
    if (entry.value.type() == QVariant::String)
        return filePicture(entry.value.toString(), maxSize);
    const QPixmap pixmap = entry.value.value<QPixmap>();
    const QSize fitted = pixmap.isNull() ? pixmap.size() : fittedSize(pixmap.size(), maxSize);
    if (fitted == pixmap.size())
        return pixmap;
    return pixmap.scaled(fitted, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// The time of last change is part of the comparison, so a file overwritten under the same path is
// decoded again. Only one picture is kept, so two sizes asked for in turn decode each time. A
// failed decode is kept as well and is not tried again while path, time and size stay the same.
// The mutex is held during decoding, so a second caller waits for the result.
QPixmap StampProvider::filePicture(const QString& path, const QSize& maxSize) const
{
    if (path.isEmpty())
        return QPixmap();
    const QDateTime modified = QFileInfo(path).lastModified();
    QMutexLocker locker(&m_decodedLock);
    if (m_decoded.path != path || m_decoded.modified != modified || m_decoded.maxSize != maxSize)
        m_decoded = DecodedPicture{path, modified, maxSize, decodePicture(path, maxSize)};
    return QPixmap::fromImage(m_decoded.image);
}

// Matches the exact key only, unlike the stamp lookups, and gives an empty string for a key it
// does not hold.
QString StampProvider::nameForKey(const QString& key) const
{
    QReadLocker locker(&m_lock);
    return m_names.value(key);
}

void StampProvider::addTextStamp(const QStringList& keys, const QString& name, const QColor& color, const QFont& font,
                                 int height, int margin)
{
    // Laid out before the lock is taken, so readers do not wait for font measuring.
    const StampPainterPathWorker::Ptr stamp = buildTextStamp(name, color, font, height, margin);
    QWriteLocker locker(&m_lock);
    if (!keys.isEmpty())
        m_names.insert(keys.first(), name);
    // The whole key list is the hash key. Adding an equal list replaces the old entry, while a
    // list that shares just some of its keys becomes a second entry beside it.
    m_templates.insert(keys, StampEntry{StampEntry::Path, QVariant::fromValue(stamp)});
}

void StampProvider::addDynamicStamp(const QStringList& keys, const QString& name, const Builder& builder)
{
    QWriteLocker locker(&m_lock);
    if (!keys.isEmpty())
        m_names.insert(keys.first(), name);
    m_dynamicTemplates.insert(keys, builder);
}

void StampProvider::addImageStamp(const QString& name, const QPixmap& picture)
{
    QWriteLocker locker(&m_lock);
    m_names.insert(name, name);
    m_templates.insert({name}, StampEntry{StampEntry::Image, QVariant::fromValue(picture)});
}

void StampProvider::addImageStampFile(const QString& name, const QString& path)
{
    QWriteLocker locker(&m_lock);
    m_names.insert(name, name);
    m_templates.insert({name}, StampEntry{StampEntry::Image, QVariant::fromValue(path)});
}

// For templates made by the caller. The template is stored as given, not copied, so it should not
// be changed afterwards.
void StampProvider::addPainterPathStamp(const QStringList& keys, const StampPainterPathWorker::Ptr& stamp)
{
    registerMetaType();
    QWriteLocker locker(&m_lock);
    m_templates.insert(keys, StampEntry{StampEntry::Path, QVariant::fromValue(stamp)});
}

// Keeps the entry's other keys and swaps only the one that matched, and the entry becomes an image
// stamp read from path. An unknown oldName changes nothing. Dynamic stamps are not looked at.
void StampProvider::updateImageStamp(const QString& oldName, const QString& newName, const QString& path)
{
    QWriteLocker locker(&m_lock);
    const auto it = findEntry(oldName);
    if (it == m_templates.constEnd())
        return;
    // A copy, because the key inside the table goes away with the entry. The entry must be removed
    // and inserted again, as a hash key cannot be changed in place.
    QStringList keys = it.key();
    m_templates.remove(keys);
    // Tries the exact spelling before the loose one, in the order findKey uses. The entry was
    // found by this name, so one of the two succeeds and the index is valid.
    int at = keyIndex(keys, oldName, false);
    if (at < 0)
        at = keyIndex(keys, oldName, true);
    keys[at] = newName;
    m_templates.insert(keys, StampEntry{StampEntry::Image, QVariant::fromValue(path)});
}

// The entry goes as a whole, so its other keys stop answering too. Dynamic stamps are not touched.
void StampProvider::removeStamp(const QString& name)
{
    QWriteLocker locker(&m_lock);
    const auto it = findEntry(name);
    if (it != m_templates.constEnd())
        m_templates.remove(it.key());
}

// Checks the constant rows and not the tables of the catalogue, so it needs no lock, and a
// built-in name stays reserved even after its stamp was removed.
bool StampProvider::isBuiltInName(const QString& name)
{
    const QString folded = name.toCaseFolded();
    const auto answers = [&folded](const TextStampRow& row, bool dynamic) {
        const QString chinese = QString::fromUtf8(row.name);
        QStringList keys{chinese, QString::fromUtf8(row.english), QString::fromUtf8(row.capitals)};
        if (dynamic)
            keys << QStringLiteral("Dynamic-") + chinese;
        for (const QString& key : keys) {
            if (key.toCaseFolded() == folded)
                return true;
        }
        return false;
    };
    for (const TextStampRow& row : kStandardStamps) {
        if (answers(row, false))
            return true;
    }
    for (const TextStampRow& row : kDynamicStamps) {
        if (answers(row, true))
            return true;
    }
    return false;
}

// The result runs parallel to the records, and earlier records have first claim on a name. For
// "Logo" with a.png, "LOGO" with b.png and "logo" with a.png, the keys are "Logo", "LOGO~" plus
// eight hex digits, and "Logo" again.
QStringList StampProvider::customStampKeys(const QJsonArray& records)
{
    QStringList keys;
    keys.reserve(records.size());
    QSet<QString> taken;
    // Records of one name and one picture are one stamp.
    QHash<QPair<QString, QString>, QString> same;
    const auto isTaken = [&taken](const QString& key) {
        return taken.contains(key.toCaseFolded()) || isBuiltInName(key);
    };
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        const QString name = record.value(QStringLiteral("name")).toString();
        const QString path = record.value(QStringLiteral("path")).toString();
        const auto sameAs = qMakePair(name.toCaseFolded(), path);
        if (same.contains(sameAs)) {
            keys << same.value(sameAs);
            continue;
        }
        QString key = name;
        if (isTaken(key)) {
            // The mark depends on the path alone, so the same file gets the same mark in every
            // run.
            const QString mark = QString::fromLatin1(
                QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex().left(8));
            key = name + QLatin1Char('~') + mark;
            // Needed when the marked key is taken as well, for instance by a record whose own name
            // has that form. The numbering starts at 2 and ends because each number gives a new
            // key and the taken ones are finite.
            for (int n = 2; isTaken(key); ++n)
                key = QStringLiteral("%1~%2-%3").arg(name, mark).arg(n);
        }
        taken.insert(key.toCaseFolded());
        same.insert(sameAs, key);
        keys << key;
    }
    return keys;
}

void StampProvider::addCustomStamps(const QJsonArray& records)
{
    const QStringList keys = customStampKeys(records);
    QWriteLocker locker(&m_lock);
    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject record = records.at(i).toObject();
        // Maps the key back to the record's plain name, so nameForKey hides the "~" mark from
        // whoever shows the name.
        m_names.insert(keys[i], record.value(QStringLiteral("name")).toString());
        m_templates.insert({keys[i]}, StampEntry{StampEntry::Image,
                                                 QVariant::fromValue(record.value(QStringLiteral("path")).toString())});
    }
}
