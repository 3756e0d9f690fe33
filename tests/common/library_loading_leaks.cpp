// Linked into every test program. GLib keeps its first table of quarks,
// allocated while the library loads, without a pointer once a process has
// more quarks than it holds (GStreamer's plugins bring more): the leak
// checker would report it in every test that starts GStreamer. What the
// libraries allocate while they load is left out, from before their
// constructors run to the first of the program's own; everything after is
// checked.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

static void ignoreLibraryLoading() { __lsan_disable(); }
__attribute__((section(".preinit_array"), used)) static void (*const kIgnoreLibraryLoading)() =
    ignoreLibraryLoading;
__attribute__((constructor(101))) static void checkFromHereOn() { __lsan_enable(); }
#endif
