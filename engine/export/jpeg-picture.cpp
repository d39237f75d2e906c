/*
 * Renders a MuPDF display list into an RGB pixmap and compresses it in memory with libjpeg. The
 * rows go to the encoder one at a time, and the malloc'd result is copied into a string and then
 * freed. libjpeg reports failure by a long jump, so its calls stay apart from the code that owns
 * C++ objects, and a failure comes back as false before it becomes an ExportError.
 */
#include "jpeg-picture.h"

#include "export-source.h"

#include "core/fz-holders.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace kestrum::exporting {

namespace {

// The manager must stay the first member: jumpBack receives only a pointer to it and casts that to
// the whole struct to reach the jump buffer.
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg's errors end the process by default: they return to the encoder instead.
void jumpBack(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

void ignoreMessage(j_common_ptr) {}

// Encodes packed RGB rows; false when libjpeg fails. Holds nothing with a destructor, since an
// error jumps out of it.
bool encode(const unsigned char* rgb, int width, int height, ptrdiff_t stride, int quality, unsigned char** out,
            unsigned long* size)
{
    jpeg_compress_struct info;
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpBack;
    error.manager.output_message = ignoreMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(rgb + ptrdiff_t(info.next_scanline) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

std::string pageJpeg(fz_context* ctx, fz_display_list* list, float dpi, int quality)
{
    // Page space has 72 units to the inch: 144 dpi gives a scale of 2, so a page 612 units wide
    // becomes 1224 pixels wide.
    const fz_matrix ctm = fz_scale(dpi / 72.0f, dpi / 72.0f);
    LocalPixmap pixmap(ctx, fzCall(ctx, [&] {
        // The last argument asks for no alpha channel, which leaves the three bytes per pixel that
        // encode declares to libjpeg.
        return fz_new_pixmap_from_display_list(ctx, list, ctm, fz_device_rgb(ctx), 0);
    }));
    fz_pixmap* pix = pixmap.get();
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    const bool done = encode(fz_pixmap_samples(ctx, pix), fz_pixmap_width(ctx, pix), fz_pixmap_height(ctx, pix),
                             fz_pixmap_stride(ctx, pix), quality, &bytes, &size);
    std::string out;
    if (done && bytes)
        out.assign(reinterpret_cast<const char*>(bytes), size);
    std::free(bytes);
    if (out.empty())
        throw ExportError("a page picture cannot be encoded");
    return out;
}

} // namespace kestrum::exporting
