// The plugin file GStreamer loads from its plugin path: it holds the one
// element, kelvrane.
#include "kelvrane_element.h"

#ifndef PACKAGE
#define PACKAGE "kelvrane"
#endif

static gboolean plugin_init(GstPlugin* plugin) { return gst_kelvrane_register(plugin); }

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kelvrane,
                  "Reads DataMatrix (ECC 200) symbols in video frames", plugin_init, KELVRANE_VERSION,
                  "Proprietary", "Kelvrane", "Kelvrane")
