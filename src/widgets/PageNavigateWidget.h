#pragma once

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

// The print preview's navigator over its sheets.
class PrintPageNavigateWidget : public PageNavigateWidget {
    Q_OBJECT
public:
    using PageNavigateWidget::PageNavigateWidget;
};
