#pragma once

#include <QStringList>
#include <QWidget>

class ComboBox;
class ToolButton;
class ZoomLineEdit;

// The zoom control of the view ribbon: zoom out, an editable percentage box with presets, zoom
// in. It reports the user's wish; the owner applies it and shows the result with setScale.
class ViewScaleWidget : public QWidget {
    Q_OBJECT
public:
    ViewScaleWidget(const QStringList& items, QWidget* parent);
    ~ViewScaleWidget() override;

    // The percentages of the preset texts, ascending; the first and last bound a typed zoom.
    static const QVector<int>& presets();

    // Shows "percent%" and keeps it as the text to fall back to; emits nothing.
    void setScale(int percent);

    ToolButton* zoomOutButton() const { return m_zoomOut; }
    ComboBox* comboBox() const { return m_comboBox; }
    ToolButton* zoomInButton() const { return m_zoomIn; }
    ZoomLineEdit* lineEdit() const { return m_lineEdit; }

signals:
    void zoomOutNotify();
    void zoomInNotify();
    void scaleNotify(int scaleFactor);

private:
    void onIndexChanged(int index);
    void onEditFinished();

    ZoomLineEdit* m_lineEdit = nullptr;
    ComboBox* m_comboBox = nullptr;
    ToolButton* m_zoomOut = nullptr;
    ToolButton* m_zoomIn = nullptr;
    // The zoom an edit has just reported; -1 otherwise.
    int m_editedValue = -1;
};
