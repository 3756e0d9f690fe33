// The Python module: kelvrane.read(image) over kelvrane::read. Arrays come
// in as numpy uint8 (H, W) gray or (H, W, 3) BGR with any strides; results go
// out as kelvrane.Symbol objects. Reading releases the GIL.
#include <climits>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "reader/kelvrane.h"

namespace py = pybind11;

namespace {

const char kExpected[] = "kelvrane.read: expected a numpy uint8 array of shape (H, W) or (H, W, 3)";

std::string shapeOf(const py::array& array) {
    std::string out = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(array.shape(i));
    }
    return out + (array.ndim() == 1 ? ",)" : ")");
}

int channelsOf(const py::array& array) { return array.ndim() == 2 ? 1 : 3; }

// The array as a cv::Mat over its own pixels when its rows are packed
// pixels; other layouts (negative or wide column strides) are copied first.
// *keep holds whatever the Mat points into.
cv::Mat matOf(const py::object& image, py::array* keep) {
    if (image.is_none()) throw py::type_error(std::string(kExpected) + ", got None");
    if (!py::isinstance<py::array>(image)) {
        throw py::type_error(std::string(kExpected) + ", got " +
                             py::str(py::type::of(image).attr("__name__")).cast<std::string>());
    }
    py::array array = py::reinterpret_borrow<py::array>(image);
    // By kind and size, not by identity: a uint8 dtype with metadata attached
    // is a dtype object of its own.
    if (array.dtype().kind() != 'u' || array.dtype().itemsize() != 1) {
        throw py::type_error(std::string(kExpected) + ", got dtype " +
                             py::str(array.dtype()).cast<std::string>());
    }
    const bool gray = array.ndim() == 2;
    if (!gray && !(array.ndim() == 3 && array.shape(2) == 3)) {
        throw py::value_error(std::string(kExpected) + ", got shape " + shapeOf(array));
    }
    if (array.size() == 0) {
        throw py::value_error(std::string("kelvrane.read: the image is empty, shape ") + shapeOf(array));
    }
    if (array.shape(0) > INT_MAX || array.shape(1) > INT_MAX / channelsOf(array)) {
        throw py::value_error(std::string("kelvrane.read: the image is too large, shape ") + shapeOf(array));
    }
    const int channels = channelsOf(array);
    const bool packed = array.strides(1) == channels && (gray || array.strides(2) == 1) &&
                        array.strides(0) >= array.shape(1) * channels;
    if (!packed) array = py::array_t<uint8_t, py::array::c_style>::ensure(array);
    if (!array) throw py::error_already_set();
    *keep = array;
    return cv::Mat(static_cast<int>(array.shape(0)), static_cast<int>(array.shape(1)),
                   gray ? CV_8UC1 : CV_8UC3, const_cast<void*>(array.data()),
                   static_cast<size_t>(array.strides(0)));
}

std::vector<kelvrane::Symbol> readImage(const py::object& image) {
    py::array keep;
    const cv::Mat mat = matOf(image, &keep);
    py::gil_scoped_release released;
    return kelvrane::read(mat);
}

// Every field of kelvrane::Symbol, as Python values.
void bindSymbol(py::module_& m) {
    py::class_<kelvrane::Symbol>(m, "Symbol", "One decoded DataMatrix symbol.")
        .def_property_readonly("bytes", [](const kelvrane::Symbol& s) { return py::bytes(s.bytes); },
                               "The decoded bytes, exactly.")
        .def_property_readonly("text", [](const kelvrane::Symbol& s) { return py::str(s.text); },
                               "The bytes as text when they are UTF-8; otherwise their escaped "
                               "form (\\\\, \\n, \\r, \\t, \\xHH), and escaped is True.")
        .def_readonly("escaped", &kelvrane::Symbol::escaped)
        .def_property_readonly(
            "corners",
            [](const kelvrane::Symbol& s) {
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
        .def_readonly("pass_", &kelvrane::Symbol::pass,
                      "1: every image is read in one pass (as kelvrane-read --json says).")
        .def_readonly("mirrored", &kelvrane::Symbol::mirrored,
                      "True when read from its mirror image (printed on the back of film, seen through glass).")
        .def_readonly("symbology_identifier", &kelvrane::Symbol::symbologyIdentifier,
                      "]d1 plain, ]d2 GS1, ]d3 AIM, ]d4 to ]d6 the same with ECI designators.")
        .def_readonly("gs1", &kelvrane::Symbol::gs1, "FNC1 first: GS1 data (later FNC1s are 0x1D in bytes).")
        .def_property_readonly(
            "gs1_human_readable",
            [](const kelvrane::Symbol& s) -> py::object {
                if (s.gs1HumanReadable.empty()) return py::none();
                return py::str(s.gs1HumanReadable);
            },
            "GS1 data with each application identifier in parentheses; None when not GS1 or when "
            "gs1_error says why the data does not split.")
        .def_property_readonly(
            "gs1_error",
            [](const kelvrane::Symbol& s) -> py::object {
                if (s.gs1Error.empty()) return py::none();
                return py::str(s.gs1Error);
            })
        .def_readonly("aim", &kelvrane::Symbol::aim, "FNC1 second: an AIM application.")
        .def_readonly("reader_programming", &kelvrane::Symbol::readerProgramming)
        .def_readonly("macro", &kelvrane::Symbol::macro, "5 or 6 when bytes hold the macro's header and trailer.")
        .def_property_readonly(
            "structured_append",
            [](const kelvrane::Symbol& s) -> py::object {
                if (s.structuredAppend.count == 0) return py::none();
                const int id = s.structuredAppend.fileId;
                return py::make_tuple(s.structuredAppend.position, s.structuredAppend.count,
                                      py::make_tuple(id >> 8, id & 255));
            },
            "(position, count, (file id 1, file id 2)), or None for a symbol that stands alone.")
        .def_property_readonly(
            "eci",
            [](const kelvrane::Symbol& s) {
                py::list designators;
                for (const kelvrane::Eci& e : s.eci) designators.append(py::make_tuple(e.number, e.position));
                return designators;
            },
            "ECI designators as (number, byte position) in the order of the bytes.")
        .def("__repr__", [](const kelvrane::Symbol& s) {
            return "<kelvrane.Symbol " + std::to_string(s.rows) + "x" + std::to_string(s.cols) + " " +
                   py::repr(py::str(s.text)).cast<std::string>() + ">";
        });
}

}  // namespace

PYBIND11_MODULE(kelvrane, m) {
    m.doc() = "Reads DataMatrix (ECC 200) symbols from images.";
    m.attr("__version__") = "1.0";
    bindSymbol(m);
    m.def("escape_text", [](const py::bytes& data) { return kelvrane::escapeText(data); }, py::arg("data"),
          "The printable form kelvrane-read prints: \\\\, \\n, \\r, \\t, printable ASCII as it is, every "
          "other byte \\xHH.");
    m.def("read", &readImage, py::arg("image"),
          "read(image) -> list[Symbol]\n\n"
          "Reads up to ten DataMatrix symbols from a numpy uint8 array: gray (H, W) or BGR\n"
          "(H, W, 3) as cv2.imread gives it, any strides. The GIL is released while reading.\n"
          "Raises TypeError for None, a non-array or another dtype, ValueError for another\n"
          "shape or an empty image.");
}
