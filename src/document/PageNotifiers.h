#pragma once

#include "app/EngineMetaTypes.h"

#include <QMetaType>
#include <QSharedPointer>

// A document-level notification; listeners tell the kinds apart by kind() and class.
class AbstractNotifier {
public:
    virtual ~AbstractNotifier();
    virtual int kind() = 0;
};

using NotifierPtr = QSharedPointer<AbstractNotifier>;
Q_DECLARE_METATYPE(NotifierPtr)

// An event of one page; holds a reference to the engine page while it lives.
class PageNotifier : public AbstractNotifier {
public:
    PageNotifier(int pageIndex, IPDFDocPagePtr page);
    ~PageNotifier() override;

    int kind() override;
    int pageIndex() const { return m_pageIndex; }
    IPDFDocPagePtr page() const { return m_page; }

private:
    int m_pageIndex;
    IPDFDocPagePtr m_page;
};

// The current page of the document's view changed to pageIndex.
class ActivePageChangeNotifier : public PageNotifier {
public:
    ActivePageChangeNotifier(int pageIndex, IPDFDocPagePtr page);
};
