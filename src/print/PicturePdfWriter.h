// Writes the PDF file of a picture print job: every sheet a page of the paper's size whose
// drawing unit is a printer pixel (origin top left, y downwards), holding page pictures as
// images of their inked parts, filled rectangles, lines, and small pictures with transparency
// (labels). A page picture's parts are copied out of it and compressed on the picture threads
// while the job renders on; they are written before the next picture is taken, so at most one
// picture's parts wait. A very large picture is written before drawImage returns.
#pragma once

#include "print/PictureBands.h"

#include <QColor>
#include <QFile>
#include <QFuture>
#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

#include <vector>

class PicturePdfWriter {
public:
    PicturePdfWriter();
    ~PicturePdfWriter();
    PicturePdfWriter(const PicturePdfWriter&) = delete;
    PicturePdfWriter& operator=(const PicturePdfWriter&) = delete;

    // Creates the file and starts the first sheet; paper in points, dpi printer pixels per inch.
    bool begin(const QString& path, const QSizeF& paperPoints, int dpi, const QString& title, const QString& creator);
    bool isActive() const { return m_file.isOpen(); }
    // Ends the sheet in hand and starts the next.
    bool newPage();
    // An opaque RGB32 or Grayscale8 picture at a pixel position: only its inked parts are
    // written. Other formats are written whole, with their transparency as a soft mask.
    void drawImage(const QPoint& at, const QImage& image);
    void fillRect(const QRectF& rect, const QColor& color);
    void drawLine(const QLineF& line, const QColor& color, qreal width);
    // Ends the last sheet and completes the file; false when anything could not be written.
    bool end();
    // Closes the file unfinished.
    void abandon();
    bool hasError() const { return m_error; }
    int pageCount() const { return m_pageIds.size(); }

private:
    int newObject();
    void startObject(int id);
    void write(const QByteArray& bytes);
    void write(const char* data, qint64 size);
    void finishPage();
    void writeImageObject(int id, int width, int height, bool gray, const char* filter, const char* data,
                          qint64 size, int softMask);
    // Waits for the picture in compression and writes its parts; discardPending drops them.
    void flushPending();
    void discardPending();
    void drawPicture(const QPoint& at, const QImage& image);
    void setFill(const QColor& color);
    void setStroke(const QColor& color);
    QByteArray alphaState(qreal alpha);

    QFile m_file;
    bool m_error = false;
    QSizeF m_paper;
    double m_scale = 1;
    QString m_title;
    QString m_creator;
    int m_pagesId = 0;
    QVector<qint64> m_offsets;
    QVector<int> m_pageIds;
    // The sheet in hand: its drawing, its pictures and transparency states.
    QByteArray m_content;
    QVector<int> m_images;
    QVector<qreal> m_alphas;
    // The picture in compression while the job goes on: its parts, their object numbers, the
    // strips being compressed (copied out of the picture first) and whether each succeeded.
    struct PendingStrip {
        int band;
        QRect rect;
    };
    QVector<picture::InkBand> m_pendingBands;
    QVector<int> m_pendingIds;
    QVector<PendingStrip> m_pendingStrips;
    QVector<QFuture<void>> m_pendingWork;
    std::vector<char> m_pendingDone;
    // Copied and compressed strips (the first: a joined part), reused from picture to picture.
    std::vector<picture::Bytes> m_copies;
    std::vector<picture::Bytes> m_buffers;
};
