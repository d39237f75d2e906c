#pragma once

#include "widgets/DialogBase.h"

class QLabel;
class QToolButton;

// Asks at start whether the documents restored from their auto-save journals are opened: "是"
// gives Yes, "否" No; closing the box otherwise gives Close.
class AutoSaveMessageBox : public MessageBoxBase {
    Q_OBJECT
public:
    explicit AutoSaveMessageBox(QWidget* parent);
    ~AutoSaveMessageBox() override;

    // Asks before the backups of the named files are deleted, saying that their edits would be
    // lost; true only when the user chose to delete.
    static bool confirmDiscard(const QStringList& fileNames, QWidget* parent);
    // The names quoted in a list: the first five, and how many there are in all when more.
    static QString fileList(const QStringList& fileNames);

private:
    QToolButton* m_icon = nullptr;
    QLabel* m_text = nullptr;
};
