#pragma once

#include "dialogs/HorizontalDialog.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

class DocumentDetail;
class PageRangeWidget;
class QDoubleSpinBox;
class QLabel;
class QToolButton;
class RectSelectWidget;

// Sets the crop box of pages: four margins in centimetres, a preview of the current page in
// which the kept area is dragged, and the pages to crop. Apply hands the pages and the page-space
// rectangle to the document's display controller; the view makes the undoable crop of it.
class CropBoxDialog : public HorizontalDialog {
    Q_OBJECT
public:
    explicit CropBoxDialog(QWidget* parent);
    ~CropBoxDialog() override;

    // Loads the current page of document and runs the dialog; nothing for a null document.
    void initDataAndExec(DocumentDetail* document);
    // The same without running: for callers that show the dialog themselves.
    void initData(DocumentDetail* document);

    QDoubleSpinBox* topField() const { return m_top; }
    QDoubleSpinBox* bottomField() const { return m_bottom; }
    QDoubleSpinBox* leftField() const { return m_left; }
    QDoubleSpinBox* rightField() const { return m_right; }
    PageRangeWidget* pageRange() const { return m_pageRange; }
    RectSelectWidget* preview() const { return m_preview; }
    QLabel* sizeLabel() const { return m_sizeLabel; }
    QToolButton* applyButton() const { return m_applyButton; }
    QSizeF pageSize() const { return QSizeF(m_pageWidth, m_pageHeight); }

public slots:
    void onPixmapCreate(QSizeF size, QRectF rect, QImage image);

private:
    void initWidget();
    void initUnit();
    void initConnections();
    void onMarginChanged(QDoubleSpinBox* changed);
    void onPreviewRectChanged(const QRectF& rect);
    void setSizeLine(double width, double height);
    void apply();
    double cm(double points) const;
    double pt(double centimetres) const;

    bool m_updating = false;
    int m_pageCount = 0;
    int m_rotation = 0;
    // The media box's lower left corner in page space.
    QPointF m_mediaOrigin;
    int m_unit = 1;
    QString m_unitText;
    double m_pageWidth = -1;
    double m_pageHeight = -1;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QDoubleSpinBox* m_top = nullptr;
    QDoubleSpinBox* m_bottom = nullptr;
    QDoubleSpinBox* m_left = nullptr;
    QDoubleSpinBox* m_right = nullptr;
    PageRangeWidget* m_pageRange = nullptr;
    QToolButton* m_cancelButton = nullptr;
    QToolButton* m_applyButton = nullptr;
    DocumentDetail* m_document = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_sizeLabel = nullptr;
    RectSelectWidget* m_preview = nullptr;
};
