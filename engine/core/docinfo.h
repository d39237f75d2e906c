// Document information over the document's format model.
#pragma once

#include <kestrum/document.h>

#include "doc-core.h"
#include "object.h"


namespace kestrum {

// Stores no field values. Getters ask the model at the time of the call, so two such objects over
// one core show the same data, and a change made through one is seen through the other.
class DocInfo final : public EngineObject<nsKestrum::IPDFDocInfo> {
public:
    explicit DocInfo(DocCorePtr core) : m_core(std::move(core)) {}

    int GetFileVersion() override;
    // The field accessors from here on differ only in the field they name and the string kind. To
    // add one, pick the InfoField and the helper pair that matches the interface's string type.
    nsKestrum::IPDFWideString* GetTitle() override { return wide(InfoField::Title); }
    void SetTitle(nsKestrum::IPDFWideString* v) override { setWide(InfoField::Title, v); }
    nsKestrum::IPDFWideString* GetAuthor() override { return wide(InfoField::Author); }
    void SetAuthor(nsKestrum::IPDFWideString* v) override { setWide(InfoField::Author, v); }
    nsKestrum::IPDFWideString* GetSubject() override { return wide(InfoField::Subject); }
    void SetSubject(nsKestrum::IPDFWideString* v) override { setWide(InfoField::Subject, v); }
    nsKestrum::IPDFWideString* GetKeywords() override { return wide(InfoField::Keywords); }
    void SetKeywords(nsKestrum::IPDFWideString* v) override { setWide(InfoField::Keywords, v); }
    nsKestrum::IPDFWideString* GetCreator() override { return wide(InfoField::Creator); }
    void SetCreator(nsKestrum::IPDFWideString* v) override { setWide(InfoField::Creator, v); }
    nsKestrum::IPDFWideString* GetCreatorVersion() override { return wide(InfoField::CreatorVersion); }
    void SetCreatorVersion(nsKestrum::IPDFWideString* v) override { setWide(InfoField::CreatorVersion, v); }
    nsKestrum::IPDFWideString* GetProducer() override { return wide(InfoField::Producer); }
    void SetProducer(nsKestrum::IPDFWideString* v) override { setWide(InfoField::Producer, v); }
    // Dates pass through as bytes in both directions. Nothing here parses them or checks their
    // form, so the model receives what the caller gave.
    nsKestrum::IPDFByteString* GetCreationDate() override { return bytes(InfoField::CreationDate); }
    void SetCreationDate(nsKestrum::IPDFByteString* v) override { setBytes(InfoField::CreationDate, v); }
    nsKestrum::IPDFByteString* GetModDate() override { return bytes(InfoField::ModDate); }
    void SetModDate(nsKestrum::IPDFByteString* v) override { setBytes(InfoField::ModDate, v); }
    // There is no setter beside this one, so callers of this class can read the ID but not change
    // it.
    nsKestrum::IPDFByteString* GetDocID() override { return bytes(InfoField::DocID); }
    nsKestrum::IPDFWideString* GetAbstract() override { return wide(InfoField::Abstract); }
    void SetAbstract(nsKestrum::IPDFWideString* v) override { setWide(InfoField::Abstract, v); }
    nsKestrum::IPDFByteString* GetDocUsage() override { return bytes(InfoField::DocUsage); }
    void SetDocUsage(nsKestrum::IPDFByteString* v) override { setBytes(InfoField::DocUsage, v); }
    nsKestrum::IPDFWideString* GetCover() override { return wide(InfoField::Cover); }
    void SetCover(nsKestrum::IPDFWideString* v) override { setWide(InfoField::Cover, v); }
    int GetCustomDataCount() override;
    // Valid indexes run from 0 to GetCustomDataCount() - 1. SetCustomData also takes the count
    // itself.
    nsKestrum::IPDFWideString* GetCustomDataName(int index) override;
    nsKestrum::IPDFWideString* GetCustomDataValue(int index) override;
    void SetCustomData(int index, nsKestrum::IPDFWideString* value, nsKestrum::IPDFWideString* name) override;
    void RemoveCustomData(int index) override;

private:
    // Field access to the model goes through read and write alone; the four helpers below only
    // convert strings around them.
    std::string read(InfoField field);
    void write(InfoField field, const std::string& value);
    nsKestrum::IPDFWideString* wide(InfoField field);
    nsKestrum::IPDFByteString* bytes(InfoField field);
    void setWide(InfoField field, nsKestrum::IPDFWideString* value);
    void setBytes(InfoField field, nsKestrum::IPDFByteString* value);

    // Shared ownership: the object can still be called after its Document is gone.
    DocCorePtr m_core;
};

} // namespace kestrum
