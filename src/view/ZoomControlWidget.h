#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QStringList>
#include <QWidget>

class ComboBox;
class HBoxLayout;
class QLabel;

// The zoom field: accepts digits with a trailing "%"; a bare number gets its "%" added. A text
// it cannot use shows the last accepted text again.
class ZoomLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ZoomLineEdit(QWidget* parent);

    QString lastText() const { return m_lastText; }
    void setLastText(const QString& text) { m_lastText = text; }

signals:
    // The field holds an accepted percentage text.
    void signalFilishEdit();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onEditingFinished();

    QString m_lastText;
};

// One entry of the zoom list: a check mark and the entry text.
class ZoomItemWidget : public QWidget {
    Q_OBJECT
public:
    ZoomItemWidget(QWidget* parent, const QString& text);

    void setItem(QListWidgetItem* item) { m_item = item; }
    QString text() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QListWidgetItem* m_item = nullptr; // not owned
    QLabel* m_checkLabel = nullptr;
    QLabel* m_textLabel = nullptr;
};

// The zoom presets and the fit commands, as the combo box's model and drop-down.
class ZoomListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit ZoomListWidget(QWidget* parent);

    QStringList entryTexts() const { return m_texts; }
    void initItems();

private:
    QStringList m_texts;
};

// Editable zoom combo box: the presets from 10 % to 6400 % and the fit commands. A typed zoom
// outside the presets' bounds is clamped to them.
class ZoomControlWidget : public QWidget {
    Q_OBJECT
public:
    // Combo entries from this index on are fit commands.
    static constexpr int kFirstCommandIndex = 14;

    explicit ZoomControlWidget(QWidget* parent);
    ~ZoomControlWidget() override;

    // Shows the zoom and marks its entry in the list: the fit command of the mode, or the preset
    // the zoom equals; none for another zoom.
    void setScale(int mode, int scaleFactor);
    void setScaleText(int scaleFactor);
    static int entryIndex(int mode, int scaleFactor);

    ComboBox* comboBox() const { return m_comboBox; }
    ZoomLineEdit* lineEdit() const { return m_lineEdit; }
    ZoomListWidget* listWidget() const { return m_listWidget; }

signals:
    void scaleNotify(int scaleFactor);
    // 1 actual size, 2 fit width, 3 fit height, 4 fit page, 5 full screen.
    void scaleModeNotify(int mode);

private:
    void onIndexChanged(int index);
    void onFinishEdit();

    HBoxLayout* m_layout = nullptr;
    ZoomListWidget* m_listWidget = nullptr;
    ComboBox* m_comboBox = nullptr;
    ZoomLineEdit* m_lineEdit = nullptr;
};
