// A document's program-made watermarks, the changes that add, remove and replace them, and
// pages drawn with pending changes.
#pragma once

#include <kestrum/watermarks.h>

#include "annot-fonts.h"
#include "doc-core.h"
#include "object.h"
#include "watermark-objects.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrum {

class WatermarkDrawing;

// What the collection and its changes share: the document and the faces text is drawn with.
// Used under the document lock.
struct WatermarkShare {
    explicit WatermarkShare(DocCorePtr c) : core(std::move(c)), faces(core->factory) {}
    DocCorePtr core;
    TextFaces faces;
    // The list read by Load; stale after a change was made or taken back.
    std::vector<nsKestrum::PdfAutoPtr<Watermark>> list;
    bool stale = true;
};

class Watermarks final : public EngineObject<nsKestrum::IPDFWatermarks> {
public:
    explicit Watermarks(DocCorePtr core) : m_share(std::make_shared<WatermarkShare>(std::move(core))) {}

    bool Load(nsKestrum::IPDFProgress* progress) override;
    int GetCount() override;
    nsKestrum::IPDFWatermark* GetAt(int position) override;
    nsKestrum::IPDFWatermarkChange* Add(nsKestrum::IPDFWatermark* watermark) override;
    nsKestrum::IPDFWatermarkChange* Remove(nsKestrum::IPDFWatermark* watermark) override;
    nsKestrum::IPDFWatermarkChange* Replace(nsKestrum::IPDFWatermark* watermark,
                                            nsKestrum::IPDFWatermarkCollection* replaced) override;
    bool RenderPageWithChanges(nsKestrum::IPDFRenderer* renderer, nsKestrum::IPDFDevice* device, int flags,
                               nsKestrum::IPDFDocPage* page, nsKestrum::PdfMatrix m,
                               nsKestrum::IPDFWatermarkCollection* toDraw,
                               nsKestrum::IPDFWatermarkCollection* toLeaveOut, bool reserved) override;
    nsKestrum::IPDFBitmap* RenderPreview(nsKestrum::IPDFDocPage* page, const float m[6],
                                         nsKestrum::IPDFWatermark* watermark,
                                         nsKestrum::IPDFWatermarkCollection* toLeaveOut) override;

private:
    // Reads the list again when it is stale; lock held, document open.
    void refresh(fz_context* ctx);
    // The key of a watermark of this document; empty for any other object.
    std::string keyOf(nsKestrum::IPDFWatermark* watermark) const;
    // Draws page onto the device through m (page space to pixels). False when nothing was drawn.
    bool renderWith(nsKestrum::IPDFDevice* device, nsKestrum::IPDFDocPage* page, const fz_matrix& m,
                    const std::vector<nsKestrum::IPDFWatermark*>& toDraw,
                    nsKestrum::IPDFWatermarkCollection* toLeaveOut);

    std::shared_ptr<WatermarkShare> m_share;
};

// Where a description lands on a page: its form space onto the page's space (points, y up),
// for a drawing of the description. Lock held.
fz_matrix watermarkPlacement(fz_context* ctx, DocumentBackend& model, uint64_t page, const WatermarkValues& values,
                             const WatermarkDrawing& drawing);

} // namespace kestrum
