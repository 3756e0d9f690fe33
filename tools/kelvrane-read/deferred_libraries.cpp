// OpenCV's core refers to LAPACK and BLAS (matrix solvers and products) and
// to libGLX (OpenGL interoperability). kelvrane-read never calls any of
// them, yet linked from the static archives those references alone would
// load the libraries, with libgfortran and the X11 libraries behind them, at
// every start: more than a millisecond of a run that should take a few.
// The functions OpenCV calls are defined here instead; each loads its
// library on its first call and passes the call on, so a path that does
// reach them still gets the real thing.
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

const char kLapack[] = "liblapack.so.3";
const char kBlas[] = "libblas.so.3";
const char kGlx[] = "libGLX.so.0";

void* lookUp(const char* library, const char* symbol, bool required) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    void* function = handle ? dlsym(handle, symbol) : nullptr;
    if (function == nullptr && required) {
        // Nothing sensible can follow a matrix routine that is not there.
        std::fprintf(stderr, "kelvrane-read: cannot load %s from %s: %s\n", symbol, library, dlerror());
        std::abort();
    }
    return function;
}

}  // namespace

// Defines NAME with exactly the parameters of the real function, which it
// looks up once and calls.
#define KELVRANE_DEFERRED(LIBRARY, RESULT, NAME, PARAMETERS, ARGUMENTS)                 \
    extern "C" RESULT NAME PARAMETERS {                                                  \
        using Function = RESULT(*) PARAMETERS;                                           \
        static const Function real = reinterpret_cast<Function>(lookUp(LIBRARY, #NAME, true)); \
        return real ARGUMENTS;                                                           \
    }

// LAPACK, Fortran calling convention: every argument by address, and the
// length of each character argument after all the others.
#define KELVRANE_LAPACK_FOR(T, P)                                                                       \
    KELVRANE_DEFERRED(kLapack, void, P##gels_,                                                          \
                      (const char* trans, const int* m, const int* n, const int* nrhs, T* a,            \
                       const int* lda, T* b, const int* ldb, T* work, const int* lwork, int* info,      \
                       size_t transLength),                                                             \
                      (trans, m, n, nrhs, a, lda, b, ldb, work, lwork, info, transLength))              \
    KELVRANE_DEFERRED(kLapack, void, P##geqrf_,                                                         \
                      (const int* m, const int* n, T* a, const int* lda, T* tau, T* work,               \
                       const int* lwork, int* info),                                                    \
                      (m, n, a, lda, tau, work, lwork, info))                                           \
    KELVRANE_DEFERRED(kLapack, void, P##gesdd_,                                                         \
                      (const char* jobz, const int* m, const int* n, T* a, const int* lda, T* s, T* u,  \
                       const int* ldu, T* vt, const int* ldvt, T* work, const int* lwork, int* iwork,   \
                       int* info, size_t jobzLength),                                                   \
                      (jobz, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork, iwork, info, jobzLength))  \
    KELVRANE_DEFERRED(kLapack, void, P##gesv_,                                                          \
                      (const int* n, const int* nrhs, T* a, const int* lda, int* ipiv, T* b,            \
                       const int* ldb, int* info),                                                      \
                      (n, nrhs, a, lda, ipiv, b, ldb, info))                                            \
    KELVRANE_DEFERRED(kLapack, void, P##getrf_,                                                         \
                      (const int* m, const int* n, T* a, const int* lda, int* ipiv, int* info),         \
                      (m, n, a, lda, ipiv, info))                                                       \
    KELVRANE_DEFERRED(kLapack, void, P##posv_,                                                          \
                      (const char* uplo, const int* n, const int* nrhs, T* a, const int* lda, T* b,     \
                       const int* ldb, int* info, size_t uploLength),                                   \
                      (uplo, n, nrhs, a, lda, b, ldb, info, uploLength))                                \
    KELVRANE_DEFERRED(kLapack, void, P##potrf_,                                                         \
                      (const char* uplo, const int* n, T* a, const int* lda, int* info,                 \
                       size_t uploLength),                                                              \
                      (uplo, n, a, lda, info, uploLength))

KELVRANE_LAPACK_FOR(float, s)
KELVRANE_LAPACK_FOR(double, d)

// CBLAS: the enumerations are ints; alpha and beta by value for the real
// types and by address for the complex ones.
KELVRANE_DEFERRED(kBlas, void, cblas_sgemm,
                  (int order, int transA, int transB, int m, int n, int k, float alpha, const float* a,
                   int lda, const float* b, int ldb, float beta, float* c, int ldc),
                  (order, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc))
KELVRANE_DEFERRED(kBlas, void, cblas_dgemm,
                  (int order, int transA, int transB, int m, int n, int k, double alpha, const double* a,
                   int lda, const double* b, int ldb, double beta, double* c, int ldc),
                  (order, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc))
KELVRANE_DEFERRED(kBlas, void, cblas_cgemm,
                  (int order, int transA, int transB, int m, int n, int k, const void* alpha, const void* a,
                   int lda, const void* b, int ldb, const void* beta, void* c, int ldc),
                  (order, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc))
KELVRANE_DEFERRED(kBlas, void, cblas_zgemm,
                  (int order, int transA, int transB, int m, int n, int k, const void* alpha, const void* a,
                   int lda, const void* b, int ldb, const void* beta, void* c, int ldc),
                  (order, transA, transB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc))

// GLX: a missing libGLX answers "no such function", as libGLX itself would.
extern "C" {
using GlxProcedure = void (*)();
using GlxLookup = GlxProcedure (*)(const unsigned char*);

GlxProcedure glXGetProcAddressARB(const unsigned char* name) {
    static const GlxLookup lookup = reinterpret_cast<GlxLookup>(lookUp(kGlx, "glXGetProcAddressARB", false));
    return lookup ? lookup(name) : nullptr;
}
}  // extern "C"
