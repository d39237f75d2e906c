// Writes the PDF file of a picture print job: every sheet a page of the paper's size whose
// drawing unit is a printer pixel (origin top left, y downwards), holding page pictures as
// images of their inked parts, filled rectangles, lines, and small pictures with transparency
// (labels). A page picture's inked parts are found at once and compressed on the picture
// threads while the job renders on, straight from the picture, which is kept until then; they
// are written before the next picture is taken, so at most one picture waits. A very large
// picture is written before drawImage returns.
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
    // Compresses the parts of the picture that waits, on the picture threads.
    void compressPending();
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
    // The picture in compression while the job goes on: the picture, its parts, their object
    // numbers, the strips being compressed and whether each succeeded.
    struct PendingStrip {
        int band;
        QRect rect;
    };
    QImage m_pendingImage;
    QVector<picture::InkBand> m_pendingBands;
    QVector<int> m_pendingIds;
    QVector<PendingStrip> m_pendingStrips;
    QFuture<void> m_pendingWork;
    std::vector<char> m_pendingDone;
    // Compressed strips (the first: a joined part), reused from picture to picture.
    std::vector<picture::Bytes> m_buffers;
};
