// Appearance forms: the ones the program draws (content builder and text writer recording an
// appearance program) and the ones installed in annotations.
#pragma once

#include <kestrum/annots.h>

#include "annot-access.h"
#include "appearance-program.h"
#include "form.h"
#include "object.h"

#include <memory>
#include <mutex>
#include <vector>

namespace kestrum {

class TextBlockState;

// What a form being drawn has recorded; shared by the form, its builder, writer and blocks.
struct FormState {
    std::mutex mutex;
    std::shared_ptr<FactoryCore> factory;
    fz_rect bbox = fz_empty_rect;
    AppearanceProgram drawing;   // the builder's operations
    std::vector<std::shared_ptr<TextBlockState>> blocks;
    AppearanceProgram committed; // what Commit fixed
    bool isCommitted = false;
    // Builder state.
    ApColor fill;
    ApColor stroke;
    float fillAlpha = 1;
    float strokeAlpha = 1;
    ApOp::Blend blend = ApOp::Normal;
    float lineWidth = 1;
    int join = 0;
    int cap = 0;
    std::vector<float> dash;
    float dashPhase = 0;
};

// A form the program draws (IPDFObjectFactory::CreateForm).
class DrawnForm final : public EngineObject<nsKestrum::IPDFAPStream> {
public:
    DrawnForm(DocCorePtr core, fz_rect bbox);

    void ResetContent() override;
    nsKestrum::IPDFContentBuilder* GetContentBuilder() override;
    nsKestrum::IPDFTextWriter* GetTextWriter() override;
    void Commit() override;
    nsKestrum::IPDFAPForm* GetFormObject() override;

    // The committed drawing (the drawing so far when never committed).
    AppearanceProgram program();
    const DocCorePtr& core() const { return m_core; }

private:
    DocCorePtr m_core;
    std::shared_ptr<FormState> m_state;
};

// The normal appearance installed in an annotation (IPDFAPDictionary::GetAppearance). Drawing
// into it starts a new drawing, installed only through SetAppearance.
class InstalledForm final : public EngineObject<nsKestrum::IPDFAPStream> {
public:
    explicit InstalledForm(AnnotAccess annot) : m_annot(std::move(annot)) {}

    void ResetContent() override;
    nsKestrum::IPDFContentBuilder* GetContentBuilder() override;
    nsKestrum::IPDFTextWriter* GetTextWriter() override;
    void Commit() override;
    nsKestrum::IPDFAPForm* GetFormObject() override;

    // A drawing started on this object, or null.
    DrawnForm* redrawn() const { return m_redrawn.get(); }

private:
    DrawnForm* redraw();

    AnnotAccess m_annot;
    nsKestrum::PdfAutoPtr<DrawnForm> m_redrawn;
};

// Lays out the text blocks of a form into text operations; called with the form's mutex held.
void layOutBlocks(fz_context* ctx, FormState& state, AppearanceProgram* out);

} // namespace kestrum
