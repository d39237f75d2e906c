#pragma once

#include "document/WatermarkInfo.h"

#include <QWidget>

#include <memory>

class ConfigViewBtn;
class DocumentDetail;
class QButtonGroup;
class QLabel;
class QToolButton;
class WatermarkCreate;

// Strip of watermark thumbnails, five to a line with line buttons: the library's templates
// behind an add button, or the watermarks of a document. It reports every action by signal.
class ConfigViewWidget : public QWidget {
    Q_OBJECT
public:
    // previewPath: the document whose first page is every thumbnail's background (the
    // program's preview page when empty).
    explicit ConfigViewWidget(QWidget* parent, const QString& previewPath = QString());
    ~ConfigViewWidget() override;

    void setAddVisible(bool visible);
    void appendConfig(const WatermarkInfo& info, bool selectable, int index);
    WatermarkInfo configInfo(int id) const;
    void updateInfo(const WatermarkInfo& info);
    void removeInfo(const QString& infoId);
    void clear();
    void selectLast();
    void updateLayout();

    int lineIndex() const { return m_line; }
    QList<ConfigViewBtn*> buttons() const;

signals:
    void configBtnClicked(bool anyChecked, int id, bool checked);
    void configAddBtnClicked();
    void configBtnChicked(bool edit, WatermarkInfo info);
    void configBtnChickedForUpdate(bool edit, WatermarkInfo info, int index);

private:
    static constexpr int kPerLine = 5;

    int m_line = 0;
    DocumentDetail* m_previewDocument = nullptr;
    std::shared_ptr<WatermarkCreate> m_create;
    QToolButton* m_addButton = nullptr;
    QToolButton* m_prevButton = nullptr;
    QToolButton* m_nextButton = nullptr;
    QLabel* m_tip = nullptr;
    QButtonGroup* m_group = nullptr;
};
