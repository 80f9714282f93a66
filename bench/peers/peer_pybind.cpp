// The pybind11 peer: the miniature's node pointer as a class whose GetValue
// releases the interpreter lock around the call, and the access-mode test
// with its node and integer overloads.
#include <pybind11/pybind11.h>

#include "mini.h"

namespace py = pybind11;

PYBIND11_MODULE(peer_pybind, m) {
    py::class_<mini::IBase, std::unique_ptr<mini::IBase, py::nodelete>>(m, "IBase");
    py::class_<mini::CIntegerPtr>(m, "CIntegerPtr")
        .def("GetValue", [](mini::CIntegerPtr& p, bool verify, bool ignore) { return p->GetValue(verify, ignore); },
             py::arg("Verify") = false, py::arg("IgnoreCache") = false, py::call_guard<py::gil_scoped_release>());
    m.def("NewIntegerPtr", &mini::NewIntegerPtr, py::return_value_policy::take_ownership);
    m.def("NodeOf", &mini::NodeOf, py::return_value_policy::reference);
    m.def("IsReadable", [](const mini::IBase* p) { return mini::IsReadable(p); });
    m.def("IsReadable", [](int mode) { return mini::IsReadable(static_cast<mini::EAccessMode>(mode)); });
}
