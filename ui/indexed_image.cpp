/*
 * Quantises a picture to an 8-bit indexed QImage with libimagequant. The picture becomes RGBA
 * rows, a palette of at most 256 colours is computed for them, and the pixels are remapped without
 * dithering into the indexed image, whose colour table is that palette. A failing step returns a
 * null image, and the deleters free whatever library objects were made.
 */
#include "indexed_image.h"

#include <libimagequant.h>

#include <memory>
#include <vector>

namespace quernavil {

namespace {

// Deleters that let unique_ptr free each libimagequant object on every return path.
struct AttrFree {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct ImageFree {
    void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct ResultFree {
    void operator()(liq_result* result) const { liq_result_destroy(result); }
};

}  // namespace

QImage adaptivePaletteImage(const QImage& picture) {
    if (picture.isNull()) return {};
    // Four bytes per pixel in R, G, B, A order, the layout the RGBA rows input reads.
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    const int width = rgba.width();
    const int height = rgba.height();
    // The library only reads the rows, but takes them as plain pointers.
    std::vector<void*> inputRows(static_cast<std::size_t>(height));
    // The pointers lead into rgba, which outlives every library object reading them.
    for (int y = 0; y < height; ++y) inputRows[y] = const_cast<uchar*>(rgba.constScanLine(y));

    std::unique_ptr<liq_attr, AttrFree> attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), 256) != LIQ_OK) return {};
    std::unique_ptr<liq_image, ImageFree> image(
        liq_image_create_rgba_rows(attr.get(), inputRows.data(), width, height, 0));
    if (!image) return {};
    liq_result* quantised = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &quantised) != LIQ_OK) return {};
    // Owned only once quantisation succeeded; a failure hands back nothing to free.
    std::unique_ptr<liq_result, ResultFree> result(quantised);
    // No dithering: an area of one colour maps to one palette entry and stays flat.
    liq_set_dithering_level(result.get(), 0);

    QImage indexed(width, height, QImage::Format_Indexed8);
    std::vector<unsigned char*> outputRows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) outputRows[y] = indexed.scanLine(y);
    if (liq_write_remapped_image_rows(result.get(), image.get(), outputRows.data()) != LIQ_OK) {
        return {};
    }
    const liq_palette* palette = liq_get_palette(result.get());
    QList<QRgb> colours;
    for (unsigned int i = 0; i < palette->count; ++i) {
        const liq_color& c = palette->entries[i];
        // qRgb makes every entry opaque; the palette's alpha is not kept.
        colours.append(qRgb(c.r, c.g, c.b));
    }
    indexed.setColorTable(colours);
    return indexed;
}

}  // namespace quernavil
