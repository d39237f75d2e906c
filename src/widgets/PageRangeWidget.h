#pragma once

#include <QLineEdit>
#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QRadioButton;
class QToolButton;

// The range field of PageRangeWidget: checks typed ranges such as "1,3,5,7-10" against the
// page count and a subset (0 all, 1 even page numbers, 2 odd page numbers), keeps the last
// accepted text and shows it over the count while it has no focus.
class PageLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit PageLineEdit(QWidget* parent);
    ~PageLineEdit() override;

    bool parseRange(const QString& text, int pageCount);
    void setRangeText(const QString& text, int pageCount);
    void setSubset(int subset);

    int pageCount() const { return m_pageCount; }
    int subset() const { return m_subset; }
    QString acceptedText() const { return m_acceptedText; }
    QList<int> pages() const { return m_pages; }
    bool isRangeValid() const { return m_valid; }
    QLabel* label() const { return m_label; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int m_pageCount = 0;
    int m_subset = 0;
    QString m_acceptedText;
    QLabel* m_label = nullptr;
    QList<int> m_pages;
    bool m_valid = false;
};

// All pages or a typed range, narrowed to all, even or odd pages.
class PageRangeWidget : public QWidget {
    Q_OBJECT
public:
    explicit PageRangeWidget(QWidget* parent);
    ~PageRangeWidget() override;

    void setRange(const QString& text, int pageCount, bool allPages);
    void setPages(const QList<int>& pages, int pageCount);
    bool isValid();
    QList<int> pageList() const;

    QRadioButton* allButton() const { return m_allButton; }
    QRadioButton* rangeButton() const { return m_rangeButton; }
    PageLineEdit* rangeField() const { return m_rangeField; }
    QComboBox* subsetBox() const { return m_subsetBox; }
    QLabel* subsetLabel() const { return m_subsetLabel; }

signals:
    void pageRadioChange(bool allPages);
    void pageRangeChange();
    void pageTypeChange(int subset);

private:
    QLabel* m_titleLabel = nullptr;
    QLabel* m_subsetLabel = nullptr;
    QRadioButton* m_allButton = nullptr;
    QRadioButton* m_rangeButton = nullptr;
    PageLineEdit* m_rangeField = nullptr;
    QComboBox* m_subsetBox = nullptr;
    QToolButton* m_tipsButton = nullptr;
    int m_pageCount = 0;
};
