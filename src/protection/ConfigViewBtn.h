#pragma once

#include "document/WatermarkInfo.h"

#include <QPixmap>
#include <QToolButton>

#include <memory>

class DocumentDetail;
class QLabel;
class WatermarkCreate;

// One thumbnail of the watermark template strip: the preview page with the watermark drawn over
// it; under the pointer it shows an edit and a delete button (and, when selectable, its mark).
class ConfigViewBtn : public QToolButton {
    Q_OBJECT
public:
    ConfigViewBtn(DocumentDetail* previewDocument, std::shared_ptr<WatermarkCreate> create, QWidget* parent);

    void setSelectable(bool selectable);
    bool isSelectable() const { return m_selectable; }
    void setInfo(const WatermarkInfo& info, int index);
    const WatermarkInfo& info() const { return m_info; }
    int index() const { return m_index; }
    QPixmap thumbnail() const { return m_thumbnail; }

    // Renders the thumbnail on the worker from a copy of the current description.
    void updatePixmap();

signals:
    void configBtnChicked(bool edit, WatermarkInfo info);
    void thumbnailUpdated();

public slots:
    void onUpdatePixmap(QImage image);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placeChildren(bool hovered);

    QPixmap m_thumbnail;
    WatermarkInfo m_info;
    int m_index = -1;
    bool m_selectable = false;
    DocumentDetail* m_previewDocument = nullptr; // not owned
    std::shared_ptr<WatermarkCreate> m_create;
    QToolButton* m_editButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QLabel* m_selectMark = nullptr;
};
