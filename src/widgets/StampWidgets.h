#pragma once

#include <QColor>
#include <QFont>
#include <QMetaType>
#include <QPixmap>
#include <QRectF>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

// One stamp template as the stamp picker hands it to the stamp tool. Always owned through
// Ptr made from the concrete type.
class IStampDataBase {
public:
    using Ptr = QSharedPointer<IStampDataBase>;

    // 0 standard text stamp, 1 dynamic stamp, 2 custom image stamp, 3 seal.
    virtual int type() const = 0;
    virtual QString name() const = 0;
    virtual void setName(const QString& name) = 0;

protected:
    ~IStampDataBase() = default;
};
Q_DECLARE_METATYPE(IStampDataBase::Ptr)

// Common record of the text stamps.
class StampTextData : public IStampDataBase {
public:
    StampTextData();

    QString name() const override { return m_name; }
    void setName(const QString& name) override { m_name = name; }

    QString caption;
    QColor color;
    QFont font;
    QRectF frame;
    int margin = 8;
    int inset = 8;

private:
    QString m_name;
};

class StampStandardData : public StampTextData {
public:
    int type() const override { return 0; }
    int cornerRadius = 4;
};

class StampDynamicData : public StampTextData {
public:
    int type() const override { return 1; }
    QString dateText;
    double captionRatio = 0.6;
    double dateRatio = 0.4;
    int lineGap = 3;
};

// A user's own image stamp: its picture under a name.
class StampCustomizeData : public IStampDataBase {
public:
    int type() const override { return 2; }
    QString name() const override { return m_name; }
    void setName(const QString& name) override { m_name = name; }

    QPixmap pixmap;

private:
    QString m_name;
};

// A clickable tile of the stamp picker with a hover frame.
class StampWidgetBase : public QWidget {
    Q_OBJECT
public:
    explicit StampWidgetBase(QWidget* parent);
    ~StampWidgetBase() override;

    bool isHovered() const { return m_hovered; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintHoverFrame(QPainter& painter) const;

private:
    bool m_hovered = false;
    bool m_pressed = false;
};

// Tile of a standard text stamp: the caption in a rounded frame.
class StampStandardWidget : public StampWidgetBase {
    Q_OBJECT
public:
    StampStandardWidget(const QString& name, const QString& caption, const QColor& color, QWidget* parent);
    ~StampStandardWidget() override;

    IStampDataBase::Ptr stampData() const { return m_data; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IStampDataBase::Ptr m_data;
};

// Tile of a dynamic stamp: the caption over a line with a name and the date and time.
class StampDynamicWidget : public StampWidgetBase {
    Q_OBJECT
public:
    StampDynamicWidget(const QString& name, const QString& caption, const QString& text, const QColor& color,
                       QWidget* parent);
    ~StampDynamicWidget() override;

    IStampDataBase::Ptr stampData() const { return m_data; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IStampDataBase::Ptr m_data;
};

// Tile of a custom stamp: its picture fitted into the tile and centred. A stamp whose
// picture could not be loaded is handed in with a null pixmap and shows nothing but the
// hover frame.
class StampCustomizeWidget : public StampWidgetBase {
    Q_OBJECT
public:
    StampCustomizeWidget(const QString& name, const QPixmap& pixmap, QWidget* parent);
    ~StampCustomizeWidget() override;

    IStampDataBase::Ptr stampData() const { return m_data; }
    // Takes the picture from the file instead, decoded no larger than the tile, off the GUI
    // thread, once the tile is first painted or chosen, and again when its size changes; the
    // tile shows it when it is ready. A picture that cannot be read leaves the pixmap null.
    void setPictureFile(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The room the picture is fitted into.
    QSize pictureRoom() const { return QSize(width() - 2, height() - 2); }
    void decodePicture();

    IStampDataBase::Ptr m_data;
    QString m_pictureFile;
    QSize m_decodedFor;
};
