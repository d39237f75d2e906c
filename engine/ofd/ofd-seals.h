// Seals of a signed document body: each stamp of its signatures shows the picture of its seal.
#pragma once

#include "ofd/ofd-ses.h"

#include <mupdf/fitz.h>
#include <pugixml.hpp>

#include <memory>
#include <string>
#include <vector>

namespace kestrum::ofd {

class Document;

// Seal files larger than this are not read.
constexpr size_t kMaxSealFile = 32u << 20;

// Where the seal picture of the signature at that path is looked for, in this order: its signed
// value, then the seal file its SignedInfo names. The first that holds a picture is drawn, so
// verification checks the seal found the same way.
std::vector<std::string> sealPicturePlaces(const std::string& signature, const pugi::xml_node& root);

struct SealStamp {
    int signId = 0;       // ID of its signature
    unsigned pageId = 0;
    fz_rect boundary = fz_empty_rect; // on the page, millimetres; the picture fills it
    fz_rect clip = fz_empty_rect;     // part of the boundary shown, on the page; the boundary when not given
    std::shared_ptr<const SealPicture> picture;
};

// The stamps of the body's signatures whose seal picture can be read; broken signatures are
// left out. Throws FzError on memory failure only.
std::vector<SealStamp> readSealStamps(fz_context* ctx, Document& doc);

// Draws the stamps of the page with OFD id pageId; ctm maps the page's millimetres onto the
// device. A picture that cannot be drawn is left out. Throws FzError on memory failure.
void drawSealStamps(fz_context* ctx, Document& doc, unsigned pageId, fz_device* dev, const fz_matrix& ctm,
                    fz_cookie* cookie);

// Draws one stamp the same way; ctm maps the page's millimetres onto the device.
void drawSealStamp(fz_context* ctx, const SealStamp& stamp, fz_device* dev, const fz_matrix& ctm, fz_cookie* cookie);

} // namespace kestrum::ofd
