#pragma once

#include <QStandardItemModel>
#include <QVector>

class DocumentDetail;

// The OFD layer tree: one row per page ("第%1页"), filled with the page's layers on first
// expansion; each layer row is checkable and shows or hides its layer in the page's rendering.
// Layer rows hold the page index (Qt::UserRole) and the engine's layer name (Qt::UserRole + 1).
class OFDLayerModel : public QStandardItemModel {
    Q_OBJECT
public:
    OFDLayerModel(DocumentDetail* document, QObject* parent);
    ~OFDLayerModel() override;

    // Rebuilds the page rows, all collapsed and unfilled.
    void loadPages();
    // Fills the page row with its layers once.
    void loadLayers(QStandardItem* pageItem, int pageIndex);

    // "Body" -> "正文层", "Background" -> "背景层", "Foreground" -> "前景层".
    static QString displayName(const QString& engineName);

private:
    void onItemChanged(QStandardItem* item);

    DocumentDetail* m_document; // not owned
    bool m_rebuilding = false;
    bool m_busy = false;
    QVector<int> m_loadedPages;
};
