// OpenCV's core refers to libGLX for its OpenGL interoperability, which
// kelvrane-read never uses. Linked from the static archive, that reference
// alone would load libGLX and the X11 libraries behind it at every start,
// about a millisecond of a run that should take a few. This definition
// takes its place and loads libGLX only if it is ever called.
#include <dlfcn.h>

extern "C" {

using GlxProcedure = void (*)();
using GlxLookup = GlxProcedure (*)(const unsigned char*);

GlxProcedure glXGetProcAddressARB(const unsigned char* name) {
    static const GlxLookup lookup = [] {
        void* library = dlopen("libGLX.so.0", RTLD_NOW | RTLD_LOCAL);
        return library ? reinterpret_cast<GlxLookup>(dlsym(library, "glXGetProcAddressARB")) : nullptr;
    }();
    return lookup ? lookup(name) : nullptr;
}

}  // extern "C"
