// A program that embeds Python twice in one process, as a host program may:
// it initialises the interpreter, runs its first argument as Python code and
// finalises the interpreter, then does the same with a new interpreter and its
// second argument. Extension modules' shared objects stay loaded in between.
// Each round prints how its code ended (PyRun_SimpleString's result; an
// uncaught exception is printed first) and what finalising returned; the exit
// status is 0 when both rounds ran their code through and finalised.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdio>

// One round: the system interpreter's library and site folders (its program
// name is the system interpreter's, whatever python3 comes first on PATH).
static bool run_round(int n, const char* code) {
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, PYTHON_EXE);
    if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) Py_ExitStatusException(status);
    const int ran = PyRun_SimpleString(code);
    const int finalised = Py_FinalizeEx();
    std::printf("round %d: ran %d, finalised %d\n", n, ran, finalised);
    std::fflush(stdout);
    return ran == 0 && finalised == 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FIRST-CODE SECOND-CODE\n", argv[0]);
        return 2;
    }
    const bool first = run_round(1, argv[1]);
    const bool second = run_round(2, argv[2]);
    return first && second ? 0 : 1;
}
