/*
 * Carries a page index and its engine page to listeners; both page classes answer kind 1, so only
 * their class separates them.
 */
#include "document/PageNotifiers.h"

#include <utility>

AbstractNotifier::~AbstractNotifier() = default;

PageNotifier::PageNotifier(int pageIndex, IPDFDocPagePtr page) : m_pageIndex(pageIndex), m_page(std::move(page)) {}

PageNotifier::~PageNotifier() = default;

int PageNotifier::kind()
{
    return 1;
}

ActivePageChangeNotifier::ActivePageChangeNotifier(int pageIndex, IPDFDocPagePtr page)
    : PageNotifier(pageIndex, std::move(page))
{
}
