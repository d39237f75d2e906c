// The typed view of one page annotation: one subclass per family gives the type code, the
// typed appearance and the family's default style; the base carries what every annotation
// shares through the engine annotation object. Built by PageAnnotation's factory for one use
// and dropped afterwards; all state lives in the engine. No operation locks: callers hold
// lock() (read for queries, write for changes) while the annotation is shared.
#pragma once

#include "annotation/AnnotationTypes.h"
#include "annotation/PageAnnotation.h"

#include <kestrum/document.h>

#include <QJsonObject>
#include <QReadWriteLock>
#include <QString>

#include <memory>

class IAnnotationAppearance;

// Author, subject and creation date; reads as empty and ignores writes without an engine
// interface (annotations without markup, such as links).
class AnnotationMarkupDescription {
public:
    explicit AnnotationMarkupDescription(nsKestrum::PdfAutoPtr<nsKestrum::IPDFAnnotMarkup> markup);

    bool isValid() const { return static_cast<bool>(m_markup); }
    QString author() const;
    void setAuthor(const QString& author);
    QString subject() const;
    void setSubject(const QString& subject);
    QString creationDate() const;
    void setCreationDate(const QString& date);
    void updateCreationDate();

private:
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFAnnotMarkup> m_markup;
};

class Annotation : public std::enable_shared_from_this<Annotation> {
public:
    using Ptr = std::shared_ptr<Annotation>;

    explicit Annotation(const PageAnnotation::Ptr& pageAnnotation);
    virtual ~Annotation();

    Annotation(const Annotation&) = delete;
    Annotation& operator=(const Annotation&) = delete;

    virtual AnnotationType type() const = 0;
    // A new typed appearance on every call; null without the engine appearance of the family.
    virtual std::shared_ptr<IAnnotationAppearance> appearance() = 0;
    // Stores the current style as the type's default / applies the stored default. Neither
    // regenerates the appearance stream.
    virtual void saveAsDefault() = 0;
    virtual void loadDefault() = 0;
    virtual QString defaultSettingsFile() const;
    virtual bool isMovable() const;
    virtual bool isSelectable() const;
    virtual bool isCopyable() const;

    PageAnnotation::Ptr pageAnnotation() const { return m_pageAnnotation; }
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> pdfDocument() const;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFAnnot> pdfAnnot() const { return m_annot; }
    QReadWriteLock* lock() const;

    // Links and watermarks have no editable properties.
    bool isPropertiesEditable() const;
    std::shared_ptr<AnnotationMarkupDescription> markupDescription() const;

    // The engine's Hidden bit of flags().
    static constexpr int HiddenFlag = 2;
    int flags() const;
    // Clears or sets the Hidden flag only.
    void setVisible(bool visible);
    bool isHidden() const;

    // Degrees (0, 90, 180, 270) the drawing is turned counter-clockwise on the page: a stamp or
    // text made on a page shown turned as much reads upright there.
    int rotation() const;
    void setRotation(int degrees);

    QString modifiedDate() const;
    void setModifiedDate(const QString& date);
    void updateModifiedDate();

    QString contents() const;
    void setContents(const QString& contents);

    // typeName(type()): also the key of the type's default style.
    QString displayName() const;

    static QString typeName(int type) { return annotationTypeName(type); }
    static QString defaultSettingsPath(int type) { return annotationDefaultSettingsPath(type); }

protected:
    // The engine's typed appearance of the family, type-checked; null when it has none or
    // another one.
    template <class T>
    nsKestrum::PdfAutoPtr<T> typedAP() const
    {
        return nsKestrum::PdfAutoPtr<T>(static_cast<T*>(typedAP(T::iid())));
    }
    // The family's stored style object (empty when there is none).
    QJsonObject loadStyle() const;
    // Stores the style object, after the common header, under displayName().
    void saveStyle(const QJsonObject& style) const;

private:
    // The interface `id` of GetTypedAP with one reference for the caller, or null.
    void* typedAP(const nsKestrum::GUID& id) const;

    PageAnnotation::Ptr m_pageAnnotation;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFAnnot> m_annot;
};
