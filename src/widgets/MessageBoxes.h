#pragma once

#include "widgets/DialogBase.h"

class QLabel;

// Information note with an icon, a text and the single button "知道了". The icon is the warning
// sign unless the note tells of a success.
class TipMessageBox : public MessageBoxBase {
    Q_OBJECT
public:
    enum Icon { WarningIcon, InformationIcon };

    TipMessageBox(const QString& text, QWidget* parent, Icon icon = WarningIcon);
    ~TipMessageBox() override;

    // Runs a parentless tip box modally.
    static void information(const QString& text, Icon icon = WarningIcon);

private:
    QLabel* m_iconLabel = nullptr;
    QLabel* m_textLabel = nullptr;
};

// Warning with a caller-chosen title and text and one or two buttons. The two-button form
// answers No for its first button and Yes for its second; closing it otherwise gives Close.
class WarningMessageBox : public MessageBoxBase {
    Q_OBJECT
public:
    WarningMessageBox(const QString& title, const QString& text, const QString& buttonText, QWidget* parent);
    WarningMessageBox(const QString& title, const QString& text, const QString& firstText,
                      const QString& secondText, QWidget* parent);
    ~WarningMessageBox() override;

    static int warning(const QString& title, const QString& text, const QString& buttonText,
                       QWidget* parent = nullptr);
    static int question(const QString& title, const QString& text, const QString& firstText,
                        const QString& secondText, QWidget* parent = nullptr);

private:
    void build(const QString& title, const QString& text);

    QLabel* m_iconLabel = nullptr;
    QLabel* m_textLabel = nullptr;
};
