#include <Python.h>

static PyModuleDef tavrel_module = {
    PyModuleDef_HEAD_INIT, "_tavrel", "The native module of the tavrel package (tavrel._tavrel).",
    0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

PyMODINIT_FUNC PyInit__tavrel(void) { return PyModule_Create(&tavrel_module); }
