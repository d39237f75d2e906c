#pragma once

#include "widgets/MoveDialogBase.h"

#include <QString>

class QJsonArray;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

// Creates one custom image stamp, or edits the one at index: a name and a picture file. Confirm
// stores the record in the user's stamp list and registers the picture in the stamp catalogue.
class StampCreatorDialog : public MoveDialogBase {
    Q_OBJECT
public:
    StampCreatorDialog(const QString& name, const QString& path, bool edit, int index, QWidget* parent = nullptr);
    ~StampCreatorDialog() override;

    // Takes path as the stamp's picture when it is one the stamp can use; otherwise tells the
    // user why in a tip box and keeps the previous choice. An empty path (a cancelled file
    // dialog) clears the choice. Answers whether path was taken.
    bool choosePicture(const QString& path);

    QString imagePath() const { return m_imagePath; }
    QLineEdit* nameField() const { return m_nameField; }
    QToolButton* applyButton() const { return m_applyButton; }

    // Why a picture file cannot serve as a stamp; empty when it can.
    static QString pictureProblem(const QString& path);

private:
    void pickPicture();
    void showPreview();
    void updateApplyButton();
    // Why the record cannot join the list; empty when it can.
    QString recordProblem(const QJsonArray& stamps) const;
    // Why the name cannot be used: a built-in stamp's, or another record's (in any case).
    QString nameProblem(const QJsonArray& stamps) const;
    // Editing a record of the list rather than adding one.
    bool replacesRecord(const QJsonArray& stamps) const;
    // Stores the record; false (after telling the user why) when the list would not keep it.
    bool save();

    QString m_imagePath;
    QString m_previousName;
    QString m_name;
    bool m_edit = false;
    int m_index = -1;
    QVBoxLayout* m_mainLayout = nullptr;
    QLabel* m_preview = nullptr;
    QLineEdit* m_nameField = nullptr;
    QToolButton* m_applyButton = nullptr;
};
