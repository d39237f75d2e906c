#pragma once

#include "panels/NavigateBarBase.h"

#include <QList>
#include <QRectF>
#include <QSet>

#include <atomic>
#include <memory>

class QCheckBox;
class QLineEdit;
class QModelIndex;
class QSortFilterProxyModel;
class QStandardItemModel;
class QToolButton;
class SearchTextDelegate;
struct TextSearchHit;
struct TextSearchQuery;

// The search panel: finds a text on every page of the document (on the document worker), lists
// one row per hit rectangle, marks every hit on its page and goes to the hit of the selected
// row, which it marks as the current one.
class SearchTextWidget : public NavigateBarListWidgetBase {
    Q_OBJECT
public:
    SearchTextWidget(DocumentDetail* document, QWidget* parent);
    ~SearchTextWidget() override;

    // Whether a search runs on the worker.
    bool isSearching() const { return m_searching; }

public slots:
    void onSearchText();
    void onSearchClean();

signals:
    // The rows of a search are in the list.
    void searchFinished(int resultCount);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void initWidget();
    void initConnections();
    void showResults(const QList<TextSearchHit>& hits, const TextSearchQuery& query);
    void goToHit(const QModelIndex& index);
    void updateDelegateWidth();

    QLineEdit* m_searchField = nullptr;
    QToolButton* m_searchButton = nullptr;
    QCheckBox* m_matchCaseBox = nullptr;
    QCheckBox* m_wholeWordBox = nullptr;
    QLabel* m_informationLabel = nullptr;
    QStandardItemModel* m_resultModel = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    SearchTextDelegate* m_delegate = nullptr;
    int m_currentHitPage = -1;
    // Pages whose overlays show hits of the last search.
    QSet<int> m_markedPages;
    bool m_searching = false;
    // Raised by every search and clean; a search whose number is no longer current stops and
    // its rows are dropped.
    std::shared_ptr<std::atomic<int>> m_generation;
};
