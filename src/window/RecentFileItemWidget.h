#pragma once

#include <QFileInfo>
#include <QWidget>

class QDate;
class QLabel;
class QPushButton;
class WidgetAnchors;

// One row of the recent-file list: icon, file name, date group and size, with pin, locate
// and remove buttons that appear under the mouse.
class RecentFileItemWidget : public QWidget {
    Q_OBJECT

public:
    RecentFileItemWidget(QWidget* parent, const QFileInfo& file, bool pinned);
    ~RecentFileItemWidget() override;

    void updateFileName();
    void updateDateLabel();
    void updateFileSize();

    // "今天", "昨天", "这周" (2-6 days ago), "上周" (7-13) or "更早"; empty for a future date.
    static QString dateGroupText(const QDate& date, const QDate& today);

    QFileInfo file() const { return m_file; }
    bool isPinned() const { return m_pinned; }
    QPushButton* pinButton() const { return m_pinButton; }
    QPushButton* locateButton() const { return m_locateButton; }
    QPushButton* removeButton() const { return m_removeButton; }

signals:
    void removeFileRecordClicked(QString path);
    void pinFileRecordClicked(bool isPined, QString path);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void buildForm();
    void showButtons(bool hovered);

    QFileInfo m_file;
    bool m_pinned;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_fileNameLabel = nullptr;
    QLabel* m_dateLabel = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QPushButton* m_pinButton = nullptr;
    QPushButton* m_locateButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    WidgetAnchors* m_anchors = nullptr;
};
