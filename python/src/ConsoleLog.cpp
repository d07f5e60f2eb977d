#include "ConsoleLog.h"

#include <scip.h>

#include <pybind11/pybind11.h>

#include <algorithm>

namespace py = pybind11;

namespace pyrf {

namespace {

thread_local Transcript *current = nullptr;

constexpr int kDebug = 10;  // logging.DEBUG
constexpr int kInfo = 20;   // logging.INFO

int levelOf(int kind) { return kind == SCIP_CONSOLE_FAILURE ? kInfo : kDebug; }

// The logger lives as long as the interpreter; it is never released, so no
// reference is dropped after the interpreter has gone.
py::handle logger() {
    static PyObject *instance = py::module_::import("logging").attr("getLogger")("rangefinder").release().ptr();
    return instance;
}

bool interpreterRunning() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsInitialized() && !Py_IsFinalizing();
#else
    return Py_IsInitialized() && !_Py_IsFinalizing();
#endif
}

// Whether the logger passes a level. Logging keeps its answers per level in
// the logger's _cache, emptied whenever a level is set anywhere; looking
// there costs a dictionary lookup where isEnabledFor() costs a Python call,
// and every scan logs its status line. Where the cache is missing or has no
// answer yet, isEnabledFor() decides (and fills it).
bool enabled(py::handle log, int level) {
    static PyObject *cacheName = PyUnicode_InternFromString("_cache");
    py::int_ key(level);
    PyObject *cache = PyObject_GetAttr(log.ptr(), cacheName);
    if (cache == nullptr) {
        PyErr_Clear();
    } else {
        PyObject *answer = PyDict_Check(cache) ? PyDict_GetItemWithError(cache, key.ptr()) : nullptr;
        int known = answer != nullptr ? PyObject_IsTrue(answer) : -1;
        Py_DECREF(cache);
        if (known >= 0) return known == 1;
        PyErr_Clear();
    }
    return log.attr("isEnabledFor")(key).cast<bool>();
}

void logLine(int kind, const std::string &text) {
    if (!interpreterRunning()) return;  // a handle closed while the interpreter ends
    py::handle log = logger();
    const int level = levelOf(kind);
    if (enabled(log, level)) log.attr("log")(level, text);
}

void onConsoleLine(int kind, const char *line, void *) {
    if (current != nullptr) {
        current->add(kind, line);
        return;
    }
    if (!interpreterRunning()) return;
    py::gil_scoped_acquire gil;
    try {
        logLine(kind, line);
    } catch (py::error_already_set &e) {
        e.discard_as_unraisable("rangefinder console");
    }
}

std::string withoutTabs(std::string text) {
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text;
}

}  // namespace

void Transcript::add(int kind, const char *line) {
    if (kind == SCIP_CONSOLE_PROGRESS && !keepProgress_) return;
    if (lines_.size() >= kMaxLines) {
        ++dropped_;
        return;
    }
    lines_.push_back({kind, line});
}

void Transcript::keepProgressOnlyIfLogged() {
    if (!interpreterRunning()) return;
    try {
        keepProgress_ = enabled(logger(), kDebug);
    } catch (py::error_already_set &e) {
        e.discard_as_unraisable("rangefinder console");  // keeps them: log() decides again
    }
}

std::string Transcript::reasons(size_t limit) const {
    std::vector<std::string> seen;
    for (const ConsoleLine &line : lines_) {
        if (line.kind != SCIP_CONSOLE_FAILURE || line.text.empty()) continue;
        std::string text = withoutTabs(line.text);
        if (std::find(seen.begin(), seen.end(), text) == seen.end()) seen.push_back(text);
    }
    std::string joined;
    for (size_t i = 0; i < seen.size() && i < limit; ++i) joined += (i ? "; " : "") + seen[i];
    if (seen.size() > limit) joined += "; ...";
    return joined;
}

void Transcript::log() const {
    for (const ConsoleLine &line : lines_) logLine(line.kind, line.text);
    if (dropped_ > 0)
        logLine(SCIP_CONSOLE_FAILURE, std::to_string(dropped_) + " more console lines of this call not kept");
}

Recording::Recording(Transcript &transcript) : previous_(current) { current = &transcript; }

Recording::~Recording() { current = previous_; }

void routeConsole() { scipSetConsole(onConsoleLine, nullptr); }

}  // namespace pyrf
