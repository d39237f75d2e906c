#pragma once

#include <QList>
#include <QWidget>

#include <memory>

class QValidator;

// First, previous, next and last buttons around a page field that shows the current page
// over the page count and takes a typed page number. Indexes are 0-based; shown numbers
// 1-based.
class PageNavigateWidget : public QWidget {
    Q_OBJECT
public:
    PageNavigateWidget(QWidget* parent, const QString& objectName = QString());
    ~PageNavigateWidget() override;

    void setPageRange(int pageCount, int pageIndex);
    void setCurrentPage(int pageIndex);
    void setPageCount(int pageCount);
    void showPageNumber(int pageIndex);
    void setPageValidator(QValidator* validator);
    int currentPage() const;

    virtual int pageCount() const;
    virtual void updateButtons();

signals:
    void navigateNotify(int pageIndex);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onEditingFinished();
    void showPageText(const QString& page);
    void finishField();

    struct Private;
    std::unique_ptr<Private> d;
};

// The print preview's navigator over its sheets: the page count of the base is the number of
// sheets, its current index the current sheet. Pages are 1-based numbers in print order.
class PrintPageNavigateWidget : public PageNavigateWidget {
    Q_OBJECT
public:
    explicit PrintPageNavigateWidget(QWidget* parent = nullptr);
    ~PrintPageNavigateWidget() override;

    void setPages(const QList<int>& pages, int pagesPerSheet, int currentSheet);
    // Pages 1 .. count, one a sheet.
    void setPageSequence(int count, int currentSheet);
    QList<int> pagesOfSheet(int sheet) const;
    QList<int> currentSheetPages() const;
    // The page at the current index; -1 outside the list.
    int currentPageNumber() const;
    int pageNumberAt(int position) const;
    int pagesPerSheet() const { return m_pagesPerSheet; }
    QList<int> pages() const { return m_pages; }
    int sheetCount() const;
    void updateSheetCount();

private:
    QList<int> m_pages;
    int m_pagesPerSheet = 1;
};
