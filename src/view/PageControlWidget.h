#pragma once

#include <QWidget>

class HBoxLayout;
class LineEdit;
class QLabel;
class QIntValidator;
class ToolButton;

// Current page as an editable number, "(page / count)" and previous / next buttons. Holds no
// document state: it shows what it is fed and asks for pages through navigateNotify.
class PageControlWidget : public QWidget {
    Q_OBJECT
public:
    explicit PageControlWidget(QWidget* parent);
    ~PageControlWidget() override;

    // An index at or beyond the count shows the last page.
    void setPageInfo(int pageCount, int pageIndex);
    void setPageIndex(int pageIndex);
    void updatePageText();

    int pageCount() const { return m_pageCount; }
    int currentIndex() const { return m_currentIndex; }

signals:
    void navigateNotify(int index);

public slots:
    void onFinishEdit();
    void onPrevButtonClicked();
    void onNextButtonClicked();

private:
    HBoxLayout* m_layout = nullptr;
    LineEdit* m_pageEdit = nullptr;
    QLabel* m_pageLabel = nullptr;
    ToolButton* m_prevButton = nullptr;
    ToolButton* m_nextButton = nullptr;
    QIntValidator* m_validator = nullptr;
    int m_pageCount = 0;
    int m_currentIndex = -1;
};
