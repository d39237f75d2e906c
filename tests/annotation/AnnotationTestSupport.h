// Engine documents for the annotation-model tests: blank PDF and OFD pages, annotations added
// through the engine and wrapped as the program wraps them, and a save-and-reopen.
#pragma once

#include "../engine/AnnotTestSupport.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "annotation/PageAnnotation.h"
#include "app/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QtTest>

namespace annottest {

// One open engine document of either format.
struct EngineDocument {
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFFactory> factory;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> document;
    bool ofd = false;

    bool open(const QByteArray& bytes, bool isOfd)
    {
        if (!factory)
            factory.reset(CreateFactory());
        ofd = isOfd;
        int result = -1;
        document = enginetest::openBytes(factory.get(), bytes, QByteArray(), &result);
        return result == nsKestrum::IPDFDocument::OpenSuccess;
    }
    bool openBlank(bool isOfd) { return open(isOfd ? enginetest::blankOfd() : enginetest::blankPdf(), isOfd); }
    bool openFixture(const QString& relative)
    {
        return open(enginetest::readFile(enginetest::fixture(relative)), relative.endsWith(QLatin1String(".ofd")));
    }
    // Saves and opens the result in place of the document.
    bool reopen() { return open(enginetest::saved(document.get()), ofd); }

    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> page(int index = 0) const
    {
        nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages> pages(document->GetPages());
        return nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage>(pages ? pages->GetPage(index) : nullptr);
    }
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnots> annots(int pageIndex = 0) const
    {
        return enginetest::pageAnnots(document.get(), pageIndex);
    }
    // A new engine annotation of the subtype, wrapped.
    PageAnnotation::Ptr add(int subtype, int pageIndex = 0) const
    {
        const auto list = annots(pageIndex);
        if (!list)
            return nullptr;
        nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnotIterator> it(list->AddAnnot(subtype));
        if (!it)
            return nullptr;
        return std::make_shared<PageAnnotation>(nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>(it->Current()),
                                                document);
    }
    // Every annotation of the page in document order, wrapped.
    QList<PageAnnotation::Ptr> all(int pageIndex = 0) const
    {
        QList<PageAnnotation::Ptr> result;
        for (const auto& entry : enginetest::entries(annots(pageIndex).get()))
            result << std::make_shared<PageAnnotation>(entry, document);
        return result;
    }
    QImage render(int width = 595, int pageIndex = 0) const
    {
        return enginetest::renderPage(factory.get(), page(pageIndex).get(), width);
    }
};

// The typed appearance of a new annotation; fails the test when there is none.
template <class A>
std::shared_ptr<A> typedAppearance(const Annotation::Ptr& annotation,
                                   std::shared_ptr<A> (IAnnotationAppearance::*cast)())
{
    const auto appearance = annotation ? annotation->appearance() : nullptr;
    return appearance ? ((*appearance).*cast)() : nullptr;
}

// The default-style file of a type in the user's configuration folder.
inline QString styleFile(int type)
{
    return AppPaths::writablePath(Annotation::defaultSettingsPath(type));
}

inline void removeStyleFiles()
{
    QDir(AppPaths::writablePath(QStringLiteral("Settings/Document/Annotation/Default"))).removeRecursively();
}

// Near enough for values that went through the engine's single precision.
inline bool near(qreal a, qreal b, qreal tolerance = 0.01)
{
    return std::abs(a - b) <= tolerance;
}

inline bool near(const QRectF& a, const QRectF& b, qreal tolerance = 0.01)
{
    const QRectF x = a.normalized();
    const QRectF y = b.normalized();
    return near(x.left(), y.left(), tolerance) && near(x.right(), y.right(), tolerance)
        && near(x.top(), y.top(), tolerance) && near(x.bottom(), y.bottom(), tolerance);
}

inline bool near(const QVector<QPointF>& a, const QVector<QPointF>& b, qreal tolerance = 0.01)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!near(a[i].x(), b[i].x(), tolerance) || !near(a[i].y(), b[i].y(), tolerance))
            return false;
    }
    return true;
}

template <class T>
QByteArray describe(const T& value)
{
    QString text;
    QDebug(&text) << value;
    return text.toUtf8();
}

} // namespace annottest
