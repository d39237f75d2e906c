// The serialised form of one annotation: a versioned record of the format-neutral properties,
// the appearance as drawing operations and the annotation in its own format. Records come
// from the clipboard and from recovery files that any process can write: reading checks every
// length and count against the bytes left and refuses anything it does not know.
#pragma once

#include "annot-store.h"

#include <string>

namespace kestrum {

// Largest record accepted.
constexpr uint64_t kMaxAnnotRecord = uint64_t(256) << 20;

std::string serializeAnnot(fz_context* ctx, const std::shared_ptr<FactoryCore>& factory, AnnotStore& store,
                           AnnotHandle& annot);

struct AnnotRecord {
    int version = 0;
    DocFormat format = DocFormat::Unknown;
    AnnotProperties properties;
    std::string program; // writeProgram form, may be empty
    std::string native;  // AnnotStore::exportNative form, may be empty
};

// False for malformed records, unknown versions and subtypes.
bool parseAnnotRecord(const std::string& bytes, AnnotRecord* out);

// A new unlisted annotation of the page built from a record; null when it cannot be used.
AnnotHandlePtr importAnnot(fz_context* ctx, const std::shared_ptr<FactoryCore>& factory, AnnotStore& store,
                           uint64_t pageId, const std::string& bytes);

// A plain appearance of a text markup annotation from its quads, colour and opacity.
AppearanceProgram markupAppearance(int subtype, const AnnotProperties& properties);

} // namespace kestrum
