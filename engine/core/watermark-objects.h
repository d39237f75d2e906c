// Watermark descriptions as engine objects: text values, contents, watermarks and their factory.
#pragma once

#include <kestrum/watermarks.h>

#include "context.h"
#include "object.h"
#include "watermark-values.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrum {

// One UTF-32 string behind two sets of accessors: SetText and GetValue speak the interface's
// wide-string objects, while text() and setText() let engine code read and write the string
// directly.
class WatermarkText final : public EngineObject<nsKestrum::IPDFWatermarkText> {
public:
    void SetText(nsKestrum::IPDFWideString* text) override;
    int GetKind() override { return 1; }
    nsKestrum::IPDFUnknown* GetValue() override;
    const std::u32string& text() const { return m_text; }
    void setText(std::u32string text) { m_text = std::move(text); }

private:
    std::u32string m_text;
};

// Picture and file contents.
class WatermarkContent final : public EngineObject<nsKestrum::IPDFWatermarkContent> {
public:
    // The type is fixed here and GetType returns it unchanged, so one class serves both kinds of
    // content; nothing in the constructor checks the number.
    WatermarkContent(std::shared_ptr<FactoryCore> factory, int type) : m_factory(std::move(factory)), m_type(type) {}
    int GetType() override { return m_type; }
    void SetImage(nsKestrum::IPDFImage* image) override;
    void SetImageData(nsKestrum::IPDFUnknown* data) override;
    nsKestrum::IPDFImage* GetImage() override;
    // The encoded picture: the bytes handed over, else the image encoded; empty when none.
    std::string imageBytes();
    // A picture content over stored bytes (the image is made from them when they decode).
    void setStored(std::string bytes);

private:
    std::shared_ptr<FactoryCore> m_factory;
    int m_type;
    // The picture can be held in two forms, as an image object and as encoded bytes. imageBytes()
    // prefers the bytes, so code that changes one of the two has to keep the other in step.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFImage> m_image;
    std::string m_bytes;
};

// Keeps its state in a WatermarkValues, of which the accessors here use the text fields; placement
// belongs to Watermark. The font, size and colour set here apply to the whole text.
class WatermarkTextContent final : public EngineObject<nsKestrum::IPDFWatermarkTextContent> {
public:
    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    int GetType() override { return TextContent; }
    // The picture half of the interface has no effect here: the type is fixed to TextContent, so a
    // picture is ignored and GetImage returns null.
    void SetImage(nsKestrum::IPDFImage*) override {}
    void SetImageData(nsKestrum::IPDFUnknown*) override {}
    nsKestrum::IPDFImage* GetImage() override { return nullptr; }
    void SetText(nsKestrum::IPDFWatermarkText* text) override;
    nsKestrum::IPDFWatermarkText* GetText() override;
    void SetFontName(nsKestrum::IPDFWideString* family) override;
    nsKestrum::IPDFWideString* GetFontName() override;
    // Stored as given, without a range check, so GetFontStyle returns exactly what was set.
    // sanitise() is where ranges are applied: a style of 7 becomes 0 there.
    void SetFontStyle(int style) override { m_values.style = style; }
    int GetFontStyle() override { return m_values.style; }
    // Zero is a meaningful size: the text is then laid out at a default size and its final size
    // comes from the placement scale.
    void SetFontSize(float size) override { m_values.size = size; }
    float GetFontSize() override { return m_values.size; }
    // Drawing tests for a value above zero, so zero and negative numbers both mean no underline.
    void SetUnderline(int underline) override { m_values.underline = underline; }
    int GetUnderline() override { return m_values.underline; }
    void SetColor(nsKestrum::IPDFColor* color) override;
    nsKestrum::IPDFColor* GetColor() override;
    // The text values of the description (kind, text, font, style, size, underline, colour).
    WatermarkValues values() const;
    // Copies the whole struct, placement fields included.
    void setValues(const WatermarkValues& values) { m_values = values; }

private:
    WatermarkValues m_values;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermarkText> m_text;
};

// Joins placement values, a content object and a page list. A new watermark has no owner and an
// empty key; setStored() gives it both, and Watermarks::keyOf relies on them to tell a listed
// watermark from a free one.
class Watermark final : public EngineObject<nsKestrum::IPDFWatermark> {
public:
    explicit Watermark(std::shared_ptr<FactoryCore> factory) : m_factory(std::move(factory)) {}
    // The new reference is taken before reset() lets the old one go, so setting the content that
    // is already held cannot free it.
    void SetContent(nsKestrum::IPDFWatermarkContent* content) override { m_content.reset(addRefed(content)); }
    // The caller receives a reference of its own and has to release it.
    nsKestrum::IPDFWatermarkContent* GetContent() override { return addRefed(m_content.get()); }
    void SetBehind(bool behind) override { m_values.behind = behind; }
    bool IsBehind() override { return m_values.behind; }
    void SetOpacity(float opacity) override { m_values.opacity = opacity; }
    float GetOpacity() override { return m_values.opacity; }
    // Whole degrees, positive turning counter-clockwise on the page. sanitise() cuts full turns:
    // 450 becomes 90, and -90 stays -90.
    void SetRotation(int degrees) override { m_values.rotation = degrees; }
    int GetRotation() override { return m_values.rotation; }
    // The sign selects the meaning: above zero is a plain factor, below zero is a share of the
    // page to fit (-0.8 fits 80 percent), and zero fits half the page.
    void SetScale(float scale) override { m_values.scale = scale; }
    float GetScale() override { return m_values.scale; }
    void SetPosition(int unit, int verticalAlign, int horizontalAlign, float verticalDistance,
                     float horizontalDistance) override;
    void GetPosition(int* unit, int* verticalAlign, int* horizontalAlign, float* verticalDistance,
                     float* horizontalDistance) override;
    // Both options are written and read back with the description, but sanitise() sets no range
    // for them and placeWatermark() does not use them.
    void SetOptionA(int option) override { m_values.optionA = option; }
    void SetOptionB(int option) override { m_values.optionB = option; }
    void SetPages(nsKestrum::IPDFWatermarkPages* pages) override;
    nsKestrum::IPDFWatermarkPages* GetPages() override;
    nsKestrum::IPDFBitmap* GetImage() override;

    // The whole description (content included, numbers in range). Throws.
    WatermarkValues values();
    // Zero-based page indexes, which Watermarks::Replace turns into page ids.
    const std::vector<long>& pages() const { return m_pages; }
    // Makes the watermark one of a document's: its identity there, pages and description.
    void setStored(const void* owner, std::string key, const WatermarkValues& values, std::vector<long> pages);
    const void* owner() const { return m_owner; }
    const std::string& key() const { return m_key; }

private:
    std::shared_ptr<FactoryCore> m_factory;
    WatermarkValues m_values; // placement values
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermarkContent> m_content;
    std::vector<long> m_pages;
    // Serves as an identity to compare by address with a collection's shared state; it holds no
    // reference and does not keep that state alive.
    const void* m_owner = nullptr;
    std::string m_key;
};

class WatermarkFactory final : public EngineObject<nsKestrum::IPDFWatermarkFactory> {
public:
    explicit WatermarkFactory(std::shared_ptr<FactoryCore> factory) : m_factory(std::move(factory)) {}
    nsKestrum::IPDFWatermark* CreateWatermark() override;
    nsKestrum::IPDFWatermarkTextContent* CreateTextContent() override;
    nsKestrum::IPDFWatermarkText* CreateTextValue() override;
    nsKestrum::IPDFWatermarkContent* CreateImageContent() override;
    nsKestrum::IPDFWatermarkContent* CreateFileContent(int reserved) override;

private:
    // Shared ownership, so the core lives at least as long as this factory object.
    std::shared_ptr<FactoryCore> m_factory;
};

// The description of a watermark the engine made; false for any other object. Throws.
bool watermarkValues(nsKestrum::IPDFWatermark* watermark, WatermarkValues* values, std::vector<long>* pages);

} // namespace kestrum
