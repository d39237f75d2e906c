#pragma once

#include "app/MixinSingleton.h"

#include <QObject>
#include <QPageSize>
#include <QString>

#include <memory>

class Json;

// Settings of a new blank document.
struct BlankFileSetting {
    QString fileName;
    int pageCount = 1;
    QPageSize pageSize = QPageSize(QPageSize::PageSizeId(0));
    int orientation = 0; // 0 portrait, 1 landscape

    bool operator==(const BlankFileSetting& other) const;
    bool operator!=(const BlankFileSetting& other) const { return !(*this == other); }
};

// The user's preferences, written to "preference.json" at every change.
class AppPreference : public QObject, public MixinSingleton<AppPreference> {
    Q_OBJECT
    friend class MixinSingleton<AppPreference>;

public:
    enum class MeasureUnit {
        Millimetre = 0,
        Inch = 2,
        Point = 1,
        Pica = 3,
        Centimetre = 6,
    };
    Q_ENUM(MeasureUnit)

    enum ScaleMode {
        XYZ = 1,
        FitPage = 2,
        FitWidth = 3,
        FitHeight = 4,
    };
    Q_ENUM(ScaleMode)

    int pdfPageLayout() const;
    void setPdfPageLayout(int layout);

    ScaleMode scaleMode() const;
    void setScaleMode(ScaleMode mode);

    float scale() const;
    void setScale(float scale);

    MeasureUnit measureUnit() const;
    void setMeasureUnit(MeasureUnit unit);

    int maxFileHistoryCount() const;
    void setMaxFileHistoryCount(int count);

    bool autoSave() const;
    void setAutoSave(bool autoSave);
    int autoSaveInterval() const;
    void setAutoSaveInterval(int interval);

    const BlankFileSetting& blankFileSetting() const;
    void setBlankFileSetting(const BlankFileSetting& setting);

    QString measureUnitName() const;
    static QString unitName(MeasureUnit unit);
    static QString unitAbbreviation(MeasureUnit unit);
    // A page of width x height in the unit, matched fuzzily to a standard size.
    static QPageSize pageSizeInUnit(const QSizeF& size, MeasureUnit unit);
    // The page's width and height in the unit, as its size is defined (A4 is 21.0 x 29.7 cm).
    static QSizeF pageSizeValue(const QPageSize& size, MeasureUnit unit);

    void save();
    // The file held values that loaded as their defaults, or did not parse; save() mends it.
    bool isStoredFileDamaged() const;

signals:
    // The page view's page-layout value, as stored.
    void pageLayoutChanged(int layout);
    void measureUnitChanged(AppPreference::MeasureUnit unit);
    void maxFileHistoryCountChanged(int count);
    void scaleModeChanged(AppPreference::ScaleMode scale);
    void scaleChanged(float scale);
    void autoSaveChanged(bool autoSave, int interval);

private:
    AppPreference();
    ~AppPreference() override;

    void load();

    struct Private;
    std::unique_ptr<Private> d;
};
