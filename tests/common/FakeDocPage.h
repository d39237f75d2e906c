// An engine page for tests that need one without a document: every operation answers a
// neutral value; tests override what they use.
#pragma once

#include <kestrum/kestrum.h>

// Gives fixed answers and keeps no fields of its own, so no setter or load call changes what a
// later getter returns, and the calls need no order. A test that needs a setting to stick must
// override both the setter and its getter.
class FakeDocPage : public nsKestrum::CPdfUnknown<nsKestrum::IPDFDocPage> {
public:
    // The out pointer is left unwritten, so callers must check the result before using it.
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    // An empty page: code that skips sizes not above zero, as coverage::drawEveryPage does, needs
    // an override to get further.
    nsKestrum::PdfSizeF GetSize() override { return {0, 0}; }
    // Identity whatever the arguments: point (10, 20) stays (10, 20), neither scaled to the target
    // nor rotated.
    nsKestrum::PdfMatrix GetDisplayMatrix(int, int, int, int, int) override { return {1, 0, 0, 1, 0, 0}; }
    nsKestrum::PdfMatrix GetRenderMatrix(int, float, float, float, float) override { return {1, 0, 0, 1, 0, 0}; }
    nsKestrum::PdfRectF GetMediaBox() override { return {0, 0, 0, 0}; }
    nsKestrum::PdfRectF GetCropBox() override { return {0, 0, 0, 0}; }
    void SetMediaBox(nsKestrum::PdfRectF) override {}
    void SetCropBox(nsKestrum::PdfRectF) override {}
    int GetRotation() override { return 0; }
    int GetIndex() override { return 0; }
    nsKestrum::IPDFTextSelector* GetTextSelector() override { return nullptr; }
    nsKestrum::IPDFTextSearch* GetTextSearch() override { return nullptr; }
    nsKestrum::IPDFRenderCache* GetRenderCache() override { return nullptr; }
    nsKestrum::IPDFPageObjects* GetPageObjects() override { return nullptr; }
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFByteString*>* GetLayers() override { return nullptr; }
    void SetLayerVisible(nsKestrum::IPDFByteString*, bool) override {}
    // Stays true even after SetLayerVisible(layer, false).
    bool IsLayerVisible(nsKestrum::IPDFByteString*) override { return true; }
    nsKestrum::IPDFPageAnnots* GetAnnots() override { return nullptr; }
    void SetRotation(int) override {}
    // Still false after LoadContent(), so code that waits for loaded content needs an override.
    bool IsContentLoaded() override { return false; }
    void LoadContent() override {}
    void UnloadContent() override {}
    void RefreshContent() override {}
    void PrepareForImport() override {}
    bool IsIncomplete() override { return false; }
    bool IsUnshown() override { return false; }
};
