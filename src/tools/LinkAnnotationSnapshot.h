// What the link editor changes on a link, kept so that an edit can be undone.
#pragma once

#include <kestrum/annots.h>

#include <QColor>
#include <QVector>

#include <memory>

class LinkAnnotation;

class LinkAnnotationSnapshot {
public:
    // Reads the link under its read lock.
    static LinkAnnotationSnapshot take(const std::shared_ptr<LinkAnnotation>& link);
    // Puts the kept state back and draws the appearance again; takes the link's write lock.
    void restore(const std::shared_ptr<LinkAnnotation>& link) const;

private:
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFActionList> m_actions;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> m_destination;
    bool m_hidden = false;
    float m_opacity = 1.0f;
    int m_highlightMode = 0;
    QColor m_color;
    int m_style = 0;
    float m_width = 0;
    QVector<int> m_dashes;
};
