// Single values handed to the engine: strings, colours, path items and destinations.
#pragma once

#include <kestrum/values.h>

#include <QByteArray>
#include <QVector>

namespace nsPdfProtocol {

// UTF-8 text, a PDF date, a key or a name; kept with a terminating zero byte.
class CPdfByteString_Realize : public nsKestrum::CPdfUnknown<nsKestrum::IPDFByteString> {
public:
    explicit CPdfByteString_Realize(const QByteArray& bytes = QByteArray());

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    const char* GetData() override;
    int GetLength() override;

private:
    const QByteArray m_bytes;
};

// UCS-4 text; kept with a terminating zero character.
class CPdfWideString_Realize : public nsKestrum::CPdfUnknown<nsKestrum::IPDFWideString> {
public:
    explicit CPdfWideString_Realize(const QVector<uint>& characters = QVector<uint>());

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    const uint32_t* GetData() override;
    int GetLength() override;

private:
    QVector<uint32_t> m_characters; // terminator included
};

class CPdfColorSpace : public nsKestrum::CPdfUnknown<nsKestrum::IPDFColorSpace> {
public:
    static constexpr int RgbKind = 2;

    CPdfColorSpace(int kind, int64_t componentCount);

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    int GetKind() override;
    int64_t GetComponentCount() override;
    int Reserved1() override;
    int Reserved2() override;

private:
    const int32_t m_kind;
    const int64_t m_componentCount;
};

class CPdfColor : public nsKestrum::CPdfUnknown<nsKestrum::IPDFColor> {
public:
    CPdfColor(nsKestrum::PdfAutoPtr<nsKestrum::IPDFColorSpace> space, QVector<float> components);

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    nsKestrum::IPDFColorSpace* GetColorSpace() override;
    nsKestrum::IPDFColor* Clone() override;
    int GetComponentCount() override;
    bool GetComponents(float* out) override;

private:
    const nsKestrum::PdfAutoPtr<nsKestrum::IPDFColorSpace> m_space;
    const QVector<float> m_components;
};

struct PdfPathItem {
    float x;
    float y;
    int32_t type; // nsKestrum::PdfPathPointType
};

class CPdfPathItems_Realize : public nsKestrum::CPdfUnknown<nsKestrum::IPDFPathItems> {
public:
    explicit CPdfPathItems_Realize(QVector<PdfPathItem> items = QVector<PdfPathItem>());

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    int GetCount() override;
    // An index out of range answers {0, 0} and type 0.
    nsKestrum::TPDFPoint<float> GetPoint(int index) override;
    int GetType(int index) override;

private:
    const QVector<PdfPathItem> m_items;
};

// A go-to destination. Every number starts at 0 and there is no name; the producer sets
// what it knows before handing the object out. The page index is a 1-based page number.
class CPdfDestination : public nsKestrum::CPdfUnknown<nsKestrum::IPDFDestination> {
public:
    CPdfDestination() = default;

    void setFitType(int fitType) { m_fitType = fitType; }
    void setPageIndex(int64_t pageIndex) { m_pageIndex = pageIndex; }
    void setLeft(float left) { m_left = left; }
    void setTop(float top) { m_top = top; }
    void setRight(float right) { m_right = right; }
    void setBottom(float bottom) { m_bottom = bottom; }
    void setZoom(float zoom) { m_zoom = zoom; }
    void setName(nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString> name) { m_name = std::move(name); }

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    nsKestrum::IPDFByteString* GetName() override;
    int GetFitType() override;
    int64_t GetPageIndex() override;
    float GetLeft() override;
    float GetTop() override;
    float GetRight() override;
    float GetBottom() override;
    float GetZoom() override;

private:
    int32_t m_fitType = 0;
    int64_t m_pageIndex = 0;
    float m_left = 0;
    float m_top = 0;
    float m_right = 0;
    float m_bottom = 0;
    float m_zoom = 0;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString> m_name;
};

} // namespace nsPdfProtocol
