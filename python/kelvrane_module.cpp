// The Python module: kelvrane.read(image) over kelvrane::read, built as
// kelvrane._kelvrane inside the kelvrane package. Arrays come in as numpy
// uint8 (H, W) gray or (H, W, 3) BGR with any strides, files as a path or
// the bytes of an encoded image; results go out as kelvrane.Symbol objects.
// Decoding and reading release the GIL.
#include <climits>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <opencv2/imgcodecs.hpp>

#include "reader/kelvrane.h"

namespace py = pybind11;

namespace {

// Both messages are prefixes: kExpected opens every type, dtype and shape error, and kOrFile is
// added only when the object is not an array at all, since paths and encoded bytes were already
// ruled out by then.
const char kExpected[] = "kelvrane.read: expected a numpy uint8 array of shape (H, W) or (H, W, 3)";
const char kOrFile[] = ", a path, or the bytes of an encoded image";

// Builds Python tuple text for error messages: shape (2, 3) gives "(2, 3)", a one-dimensional (5,)
// keeps its trailing comma as "(5,)", and a zero-dimensional array gives "()".
std::string shapeOf(const py::array& array) {
    std::string out = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(array.shape(i));
    }
    return out + (array.ndim() == 1 ? ",)" : ")");
}

// Only meaningful once the shape has been checked to be (H, W) or (H, W, 3); any other rank is
// counted as 3.
int channelsOf(const py::array& array) { return array.ndim() == 2 ? 1 : 3; }

// The array as a cv::Mat over its own pixels when its rows are packed
// pixels; other layouts (negative or wide column strides) are copied first.
// *keep holds whatever the Mat points into.
cv::Mat matOf(const py::object& image, py::array* keep) {
    // None gets its own message without kOrFile, because it is neither an array nor a file.
    if (image.is_none()) throw py::type_error(std::string(kExpected) + ", got None");
    if (!py::isinstance<py::array>(image)) {
        throw py::type_error(std::string(kExpected) + kOrFile + ", got " +
                             py::str(py::type::of(image).attr("__name__")).cast<std::string>());
    }
    // Borrowed, not copied: the Mat built below points into the caller's own buffer whenever the
    // layout allows it.
    py::array array = py::reinterpret_borrow<py::array>(image);
    // By kind and size, not by identity: a uint8 dtype with metadata attached
    // is a dtype object of its own.
    if (array.dtype().kind() != 'u' || array.dtype().itemsize() != 1) {
        throw py::type_error(std::string(kExpected) + ", got dtype " +
                             py::str(array.dtype()).cast<std::string>());
    }
    // Shapes such as (H, W, 4) or (H, W, 1) fail here with ValueError, while a wrong dtype above
    // gives TypeError.
    const bool gray = array.ndim() == 2;
    if (!gray && !(array.ndim() == 3 && array.shape(2) == 3)) {
        throw py::value_error(std::string(kExpected) + ", got shape " + shapeOf(array));
    }
    // Catches zero-sized shapes like (0, 5) or (4, 0, 3) before any Mat is built.
    if (array.size() == 0) {
        throw py::value_error(std::string("kelvrane.read: the image is empty, shape ") + shapeOf(array));
    }
    // cv::Mat takes int rows and columns. The width is compared as shape(1) against INT_MAX /
    // channels instead of multiplying, so the row byte width shape(1) * channels cannot overflow:
    // a BGR image may be at most INT_MAX / 3 pixels wide.
    if (array.shape(0) > INT_MAX || array.shape(1) > INT_MAX / channelsOf(array)) {
        throw py::value_error(std::string("kelvrane.read: the image is too large, shape ") + shapeOf(array));
    }
    const int channels = channelsOf(array);
    // Packed means the pixels in a row are adjacent, the channels are adjacent, and rows do not
    // overlap, so a negative row stride fails too. A C-contiguous (480, 640, 3) array has strides
    // (1920, 3, 1) and is used in place, as is a crop like a[10:20, 10:20]; a[:, ::2] has a column
    // stride of 6 and is copied.
    const bool packed = array.strides(1) == channels && (gray || array.strides(2) == 1) &&
                        array.strides(0) >= array.shape(1) * channels;
    // ensure returns a C-contiguous uint8 array, copying only when needed; on failure it returns
    // null with the Python error already set, which the next line raises.
    if (!packed) array = py::array_t<uint8_t, py::array::c_style>::ensure(array);
    if (!array) throw py::error_already_set();
    *keep = array;
    // The Mat's step is the array's row stride in bytes, so padded rows and crops of larger arrays
    // are read correctly without copying.
    return cv::Mat(static_cast<int>(array.shape(0)), static_cast<int>(array.shape(1)),
                   gray ? CV_8UC1 : CV_8UC3, const_cast<void*>(array.data()),
                   static_cast<size_t>(array.strides(0)));
}

// Anything with __fspath__ counts as a path, so pathlib objects work; bytes are never treated as a
// filename.
bool isPath(const py::object& image) {
    return py::isinstance<py::str>(image) || py::hasattr(image, "__fspath__");
}

// Any of these is taken as the contents of an encoded image file, not as a path.
bool isEncoded(const py::object& image) {
    return py::isinstance<py::bytes>(image) || py::isinstance<py::bytearray>(image) ||
           py::isinstance<py::memoryview>(image);
}

// Files are decoded as kelvrane-read decodes them: the pixels OpenCV's
// IMREAD_COLOR gives, so that both report the same symbols for one file.
cv::Mat imageOfPath(const py::object& path) {
    // os.fspath resolves a PathLike object, and os.fsencode turns it into the bytes the filesystem
    // expects, which is what imread takes as a std::string.
    const py::module_ os = py::module_::import("os");
    const py::object name = os.attr("fspath")(path);
    const std::string encoded = os.attr("fsencode")(name).cast<std::string>();
    cv::Mat image;
    {
        // Only the C++ decode runs without the GIL; every Python call stays outside this block.
        py::gil_scoped_release released;
        image = cv::imread(encoded, cv::IMREAD_COLOR);
    }
    // imread signals failure with an empty Mat, so existence is checked afterwards to decide
    // between FileNotFoundError and ValueError.
    if (!image.empty()) return image;
    if (!os.attr("path").attr("exists")(name).cast<bool>()) {
        PyErr_SetFromErrnoWithFilenameObject(PyExc_FileNotFoundError, name.ptr());
        throw py::error_already_set();
    }
    throw py::value_error("kelvrane.read: cannot decode " + py::repr(name).cast<std::string>() +
                          " as an image (PNG, JPEG, BMP, PNM, TIFF, WebP, ...)");
}

cv::Mat imageOfBytes(const py::object& data) {
    // A copy: the bytes of a bytearray could change while the GIL is released.
    const std::string bytes = py::bytes(py::memoryview(data).attr("tobytes")()).cast<std::string>();
    // Rejected up front so that empty input gets a clearer message than a failed decode.
    if (bytes.empty()) throw py::value_error("kelvrane.read: no image data (empty bytes)");
    cv::Mat image;
    {
        py::gil_scoped_release released;
        // Wraps the copied bytes as one row of 8-bit values without copying them again; imdecode
        // reads the format from the data itself.
        image = cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data())),
                             cv::IMREAD_COLOR);
    }
    if (image.empty())
        throw py::value_error("kelvrane.read: cannot decode " + std::to_string(bytes.size()) +
                              " bytes as an image (PNG, JPEG, BMP, PNM, TIFF, WebP, ...)");
    return image;
}

// Paths and encoded bytes are decoded into a Mat that owns its pixels; arrays are wrapped by
// matOf. Either way the GIL is released only for kelvrane::read.
std::vector<kelvrane::Symbol> readImage(const py::object& image) {
    if (isPath(image) || isEncoded(image)) {
        // isPath is tested again only to choose between the two decoders.
        const cv::Mat decoded = isPath(image) ? imageOfPath(image) : imageOfBytes(image);
        py::gil_scoped_release released;
        return kelvrane::read(decoded);
    }
    // keep is declared before the GIL guard, so the guard is destroyed first and the array's
    // reference is dropped only after the GIL is held again.
    py::array keep;
    const cv::Mat mat = matOf(image, &keep);
    py::gil_scoped_release released;
    return kelvrane::read(mat);
}

// Every field of kelvrane::Symbol, as Python values.
void bindSymbol(py::module_& m) {
    // Optional text fields are stored as empty strings in the C++ struct and exposed as None
    // through the properties below.
    py::class_<kelvrane::Symbol>(m, "Symbol", "One decoded DataMatrix symbol.")
        .def_property_readonly("bytes", [](const kelvrane::Symbol& s) { return py::bytes(s.bytes); },
                               "The decoded bytes, exactly.")
        .def_property_readonly("text", [](const kelvrane::Symbol& s) { return py::str(s.text); },
                               "The text: the bytes converted from the character sets their ECI "
                               "designators name (without any: as UTF-8 when they are, else as "
                               "ISO-8859-1); when they cannot be, their escaped form (\\\\, \\n, "
                               "\\r, \\t, \\xHH), and escaped is True.")
        .def_readonly("escaped", &kelvrane::Symbol::escaped)
        .def_readonly("character_sets", &kelvrane::Symbol::characterSets,
                      "The character sets text was converted from, one per stretch of bytes in "
                      "their order, e.g. ['ISO-8859-1', 'ISO-8859-5']; empty when escaped.")
        .def_property_readonly(
            "character_set_error",
            [](const kelvrane::Symbol& s) -> py::object {
                // An empty string means the conversion succeeded.
                if (s.characterSetError.empty()) return py::none();
                return py::str(s.characterSetError);
            },
            "Why text is the escaped form (e.g. 'no character set known for ECI 36'); None when "
            "the bytes were converted.")
        .def_property_readonly(
            "corners",
            [](const kelvrane::Symbol& s) {
                // A tuple of exactly four (x, y) pairs, in the order the docstring gives.
                py::tuple corners(4);
                for (size_t k = 0; k < 4; ++k) corners[k] = py::make_tuple(s.corners[k].x, s.corners[k].y);
                return corners;
            },
            "Four (x, y) pixels: far end of the first finder side, the corner opposite the finder "
            "corner, far end of the second finder side, the finder corner.")
        .def_property_readonly("size", [](const kelvrane::Symbol& s) { return py::make_tuple(s.rows, s.cols); },
                               "(rows, cols) in modules, borders included.")
        .def_readonly("rows", &kelvrane::Symbol::rows)
        .def_readonly("cols", &kelvrane::Symbol::cols)
        .def_readonly("inverted", &kelvrane::Symbol::inverted, "Light modules on a dark ground.")
        .def_readonly("mirrored", &kelvrane::Symbol::mirrored,
                      "Read from its mirror image (printed on the back of film, seen through glass).")
        .def_readonly("pass_", &kelvrane::Symbol::pass,
                      "1: every image is read in one pass (as kelvrane-read --json says).")
        .def_readonly("symbology_identifier", &kelvrane::Symbol::symbologyIdentifier,
                      "]d1 plain, ]d2 GS1, ]d3 AIM, ]d4 to ]d6 the same with ECI designators.")
        .def_readonly("gs1", &kelvrane::Symbol::gs1, "FNC1 first: GS1 data (later FNC1s are 0x1D in bytes).")
        .def_property_readonly(
            "gs1_human_readable",
            [](const kelvrane::Symbol& s) -> py::object {
                // Empty means there is no readable form, for either reason the docstring names.
                if (s.gs1HumanReadable.empty()) return py::none();
                return py::str(s.gs1HumanReadable);
            },
            "GS1 data with each application identifier in parentheses; None when not GS1 or when "
            "gs1_error says why the data does not split.")
        .def_property_readonly(
            "gs1_error",
            [](const kelvrane::Symbol& s) -> py::object {
                // None when there is no GS1 error to report.
                if (s.gs1Error.empty()) return py::none();
                return py::str(s.gs1Error);
            })
        .def_readonly("aim", &kelvrane::Symbol::aim, "FNC1 second: an AIM application.")
        .def_readonly("reader_programming", &kelvrane::Symbol::readerProgramming)
        .def_readonly("macro", &kelvrane::Symbol::macro, "5 or 6 when bytes hold the macro's header and trailer.")
        .def_property_readonly(
            "structured_append",
            [](const kelvrane::Symbol& s) -> py::object {
                // A count of zero marks a symbol outside any structured append.
                if (s.structuredAppend.count == 0) return py::none();
                // The file id is split into its high and low bytes: 258 gives (1, 2).
                const int id = s.structuredAppend.fileId;
                return py::make_tuple(s.structuredAppend.position, s.structuredAppend.count,
                                      py::make_tuple(id >> 8, id & 255));
            },
            "(position, count, (file id 1, file id 2)), or None for a symbol that stands alone.")
        .def_property_readonly(
            "eci",
            [](const kelvrane::Symbol& s) {
                py::list designators;
                // Kept in the order of the Symbol's eci vector, each as (number, position).
                for (const kelvrane::Eci& e : s.eci) designators.append(py::make_tuple(e.number, e.position));
                return designators;
            },
            "ECI designators as (number, byte position) in the order of the bytes.")
        .def("__repr__", [](const kelvrane::Symbol& s) {
            // For example "<kelvrane.Symbol 12x12 'hello'>": rows, then cols, then the text's
            // Python repr.
            return "<kelvrane.Symbol " + std::to_string(s.rows) + "x" + std::to_string(s.cols) + " " +
                   py::repr(py::str(s.text)).cast<std::string>() + ">";
        });
}

}  // namespace

// The module name must be _kelvrane to match the extension built inside the kelvrane package.
PYBIND11_MODULE(_kelvrane, m) {
    m.doc() = "Reads DataMatrix (ECC 200) symbols from images.";
    m.attr("__version__") = "1.0";
    bindSymbol(m);
    // Exposes the same escaping that produces text when escaped is True.
    m.def("escape_text", [](const py::bytes& data) { return kelvrane::escapeText(data); }, py::arg("data"),
          "The printable form kelvrane-read prints: \\\\, \\n, \\r, \\t, printable ASCII as it is, every "
          "other byte \\xHH.");
    // Every kind of input reaches readImage, which chooses among paths, encoded bytes and arrays.
    m.def("read", &readImage, py::arg("image"),
          "read(image) -> list[Symbol]\n\n"
          "Reads every DataMatrix symbol, each once, in reading order (lines from top to\n"
          "bottom, each from left to right), from a numpy uint8 array: gray (H, W) or BGR\n"
          "(H, W, 3) as cv2.imread gives it, any strides; or from an image file, given as a\n"
          "path (str or os.PathLike) or as the bytes of the encoded file (bytes, bytearray,\n"
          "memoryview), decoded as kelvrane-read decodes it. The GIL is released while\n"
          "decoding and reading. Raises TypeError for None, another type or another dtype,\n"
          "ValueError for another shape, an empty image or data that is not an image, and\n"
          "FileNotFoundError for a path that does not exist.");
}
