// The kelvrane video filter: reads DataMatrix symbols in the frames that pass
// through it, posts a "datamatrix" element message per frame with symbols,
// attaches each symbol to its buffer as region-of-interest meta, and passes
// every buffer on (drawn on only when "draw" is set).
#pragma once

#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define GST_TYPE_KELVRANE (gst_kelvrane_get_type())
G_DECLARE_FINAL_TYPE(GstKelvrane, gst_kelvrane, GST, KELVRANE, GstVideoFilter)

// Registers the element "kelvrane" with plugin (NULL: with the application,
// as tests that link the element do).
gboolean gst_kelvrane_register(GstPlugin* plugin);

G_END_DECLS
