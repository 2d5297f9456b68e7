// Pixel buffers shared by bitmaps, DIB sections and window backing stores.
#include "surface.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace gui {

// Allocates zeroed pixels and wraps them in a cairo surface that draws straight into that memory,
// with a flipped matrix for bottom-up buffers.
Surface::Surface(int width, int height, bool bottomUp)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)), m_bottomUp(bottomUp)
{
    m_stride = m_width * 4;
    // The 4 extra bytes keep the request above zero for an empty surface, so null can only mean
    // failure.
    m_pixels.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(m_stride) * m_height + 4, 1)));
    if (!m_pixels)
        throw std::bad_alloc();
    m_cairo = cairo_image_surface_create_for_data(m_pixels.get(), CAIRO_FORMAT_ARGB32, m_width, m_height, m_stride);
}

void Surface::Free::operator()(uint8_t* p) const
{
    std::free(p);
}

Surface::~Surface()
{
    // Runs before m_pixels is freed, while cairo's memory still exists.
    cairo_surface_destroy(m_cairo);
}

cairo_t* Surface::CreateContext()
{
    cairo_t* cr = cairo_create(m_cairo);
    if (m_bottomUp) {
        cairo_matrix_t flip;
        // Maps y to m_height - y: with height 100, the top edge 0 goes to 100, the buffer's end.
        cairo_matrix_init(&flip, 1, 0, 0, -1, 0, m_height);
        cairo_set_matrix(cr, &flip);
    }
    return cr;
}

void Surface::Flush()
{
    cairo_surface_flush(m_cairo);
}

void Surface::MarkDirty()
{
    cairo_surface_mark_dirty(m_cairo);
}

} // namespace gui
