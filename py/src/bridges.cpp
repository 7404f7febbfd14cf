#include "bridges.hpp"

#include <nanobind/nanobind.h>

#include <atomic>
#include <climits>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "args.hpp"
#include "diag.hpp"

namespace zp {
namespace {

namespace nb = nanobind;

int python_level(zyk::log::Level level) {
    switch (level) {
        case zyk::log::Level::Error: return 40;
        case zyk::log::Level::Warn: return 30;
        case zyk::log::Level::Info: return 20;
        case zyk::log::Level::Debug: return 10;
        case zyk::log::Level::Trace: return 5;
        case zyk::log::Level::Off: break;
    }
    return 0;
}

std::string logger_name(std::string_view target) {
    std::string name;
    name.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target.compare(i, 2, "::") == 0) {
            name.push_back('.');
            ++i;
        } else {
            name.push_back(target[i]);
        }
    }
    return name;
}

nb::object get_logger(std::string_view target) {
    nb::module_ logging = nb::module_::import_("logging");
    const std::string name = logger_name(target);
    return logging.attr("getLogger")(nb::str(name.data(), name.size()));
}

// Attribute names, interned once (the lookups below run at every reader call).
struct Names {
    PyObject* logging = PyUnicode_InternFromString("logging");
    PyObject* getLogger = PyUnicode_InternFromString("getLogger");
    PyObject* disabled = PyUnicode_InternFromString("disabled");
    PyObject* getEffectiveLevel = PyUnicode_InternFromString("getEffectiveLevel");
    PyObject* manager = PyUnicode_InternFromString("manager");
    PyObject* disable = PyUnicode_InternFromString("disable");
    PyObject* NullHandler = PyUnicode_InternFromString("NullHandler");
    PyObject* parent = PyUnicode_InternFromString("parent");
    PyObject* handlers = PyUnicode_InternFromString("handlers");
    PyObject* propagate = PyUnicode_InternFromString("propagate");
    PyObject* lastResort = PyUnicode_InternFromString("lastResort");
    PyObject* level = PyUnicode_InternFromString("level");
    PyObject* Logger = PyUnicode_InternFromString("Logger");
    PyObject* loggerDict = PyUnicode_InternFromString("loggerDict");
};

const Names& names() {
    static const Names n;
    return n;
}

nb::object attr(nb::handle o, PyObject* name) {
    PyObject* v = PyObject_GetAttr(o.ptr(), name);
    if (!v) throw nb::python_error();
    return nb::steal(v);
}

bool truth(nb::handle o) {
    const int v = PyObject_IsTrue(o.ptr());
    if (v < 0) throw nb::python_error();
    return v != 0;
}

int as_int(nb::handle o) {
    const long v = PyLong_AsLong(o.ptr());
    if (v == -1 && PyErr_Occurred()) throw nb::python_error();
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : int(v);
}

// The logging module: the one in sys.modules, imported when it is not there yet.
nb::object logging_module() {
    if (PyObject* m = PyImport_GetModule(names().logging)) return nb::steal(m);
    if (PyErr_Occurred()) throw nb::python_error();
    return nb::module_::import_("logging");
}

// Who takes the records of `logger`: the most verbose Python level that reaches a handler doing
// something with it -- one other than logging.NullHandler on the logger or an ancestor it
// propagates to, or, when that chain has no handler at all, logging's last resort (from its
// level up). No level (INT_MAX) when nothing does: the module puts a NullHandler on "libzyk", so
// without configured logging nothing does.
int lowest_handled_level(nb::handle logging, nb::handle null_handler, nb::handle logger) {
    const Names& n = names();
    bool any = false;
    for (nb::object c = nb::borrow(logger); !c.is_none(); c = attr(c, n.parent)) {
        const nb::object handlers = attr(c, n.handlers);
        if (PyList_CheckExact(handlers.ptr())) {
            // Read in place, without a copy: nothing here runs Python code that could change it.
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(handlers.ptr()); ++i) {
                any = true;
                if (!Py_IS_TYPE(PyList_GET_ITEM(handlers.ptr(), i), (PyTypeObject*)null_handler.ptr())) return 0;
            }
        } else {
            for (nb::handle h : nb::list(handlers)) {
                any = true;
                if (!h.type().is(null_handler)) return 0;
            }
        }
        if (!truth(attr(c, n.propagate))) break;
    }
    if (any) return std::numeric_limits<int>::max();
    const nb::object last = attr(logging, n.lastResort);
    if (last.is_none()) return std::numeric_limits<int>::max();
    return as_int(attr(last, n.level));
}

// Logger.getEffectiveLevel: the first level set on the logger or an ancestor, walked here for a
// plain Logger (asked of any other class, which may say otherwise).
int effective_level(nb::handle logger, nb::handle logger_class) {
    const Names& n = names();
    if (!Py_IS_TYPE(logger.ptr(), (PyTypeObject*)logger_class.ptr())) {
        const nb::object level = nb::steal(PyObject_CallMethodNoArgs(logger.ptr(), n.getEffectiveLevel));
        if (!level.is_valid()) throw nb::python_error();
        return as_int(level);
    }
    for (nb::object c = nb::borrow(logger); truth(c); c = attr(c, n.parent)) {
        if (const nb::object level = attr(c, n.level); truth(level)) return as_int(level);
    }
    return 0;
}

// What every call reads of the logging module, looked up once: the Logger class, its manager's
// registry and the NullHandler class. Should logging be replaced (a reload), loggers of the new
// module fail the type checks below and take the general path, which asks them.
struct LoggingObjects {
    nb::object logging, logger_class, logger_dict, null_handler;
};

const LoggingObjects& logging_objects() {
    // Published once and never freed (Python may be gone when static destructors run); threads
    // that race to make it keep the first. No lock is held while Python code runs.
    static std::atomic<const LoggingObjects*> cached{nullptr};
    if (const LoggingObjects* o = cached.load(std::memory_order_acquire)) return *o;
    const Names& n = names();
    auto fresh = std::make_unique<LoggingObjects>();
    fresh->logging = logging_module();
    fresh->logger_class = attr(fresh->logging, n.Logger);
    fresh->logger_dict = attr(attr(fresh->logger_class, n.manager), n.loggerDict);
    fresh->null_handler = attr(fresh->logging, n.NullHandler);
    const LoggingObjects* first = nullptr;
    if (cached.compare_exchange_strong(first, fresh.get(), std::memory_order_acq_rel)) return *fresh.release();
    return *first;
}

// The logger name of a target as an interned Python string, made once per target (the readers
// have one target each).
PyObject* logger_name_object(std::string_view target) {
    struct Entry {
        std::string_view target;
        PyObject* name;
    };
    static std::mutex mutex;
    static std::vector<Entry> entries;
    const std::lock_guard lock(mutex);
    for (const Entry& e : entries) {
        if (e.target == target) return e.name;
    }
    const std::string text = logger_name(target);
    PyObject* name = PyUnicode_InternFromString(text.c_str());
    if (!name) throw nb::python_error();
    entries.push_back({target, name});
    return name;
}

// The most verbose level whose events reach somebody through the logger of `target`: its
// isEnabledFor passes the level and a handler takes it (Off when none does).
zyk::log::Level enabled_level(std::string_view target) {
    try {
        using L = zyk::log::Level;
        const Names& n = names();
        const LoggingObjects& lo = logging_objects();
        PyObject* const name = logger_name_object(target);
        // getLogger returns the logger registered under the name when there is one (not a
        // placeholder for its descendants): looked up directly, without the call and its lock.
        nb::object logger;
        PyObject* registered = nullptr;
        if (PyDict_GetItemRef(lo.logger_dict.ptr(), name, &registered) < 0) throw nb::python_error();
        logger = nb::steal(registered);
        if (!logger.is_valid() || !PyObject_TypeCheck(logger.ptr(), (PyTypeObject*)lo.logger_class.ptr())) {
            logger = nb::steal(PyObject_CallMethodOneArg(lo.logging.ptr(), n.getLogger, name));
            if (!logger.is_valid()) throw nb::python_error();
        }
        // Whether a handler takes anything is asked first: without configured logging nothing
        // does, and the levels need not be asked.
        const int handled = lowest_handled_level(lo.logging, lo.null_handler, logger);
        if (handled == std::numeric_limits<int>::max()) return L::Off;
        if (truth(attr(logger, n.disabled))) return L::Off;
        // isEnabledFor(level) is: level > manager.disable and level >= the effective level.
        const int effective = effective_level(logger, lo.logger_class);
        const int disabled_up_to = as_int(attr(attr(logger, n.manager), n.disable));
        for (L level : {L::Trace, L::Debug, L::Info, L::Warn, L::Error}) {
            const int p = python_level(level);
            if (p > disabled_up_to && p >= effective && p >= handled) return level;
        }
        return L::Off;
    } catch (nb::python_error&) {
        return zyk::log::Level::Off;  // logging unusable: nobody listens
    }
}

void forward(void*, const zyk::log::Event& e) {
    try {
        nb::object logger = get_logger(e.target);
        const int level = python_level(e.level);
        if (!nb::cast<bool>(logger.attr("isEnabledFor")(level))) return;
        nb::object record = logger.attr("makeRecord")(logger.attr("name"), level, py_str(e.file), e.line,
                                                      py_str(e.message), nb::tuple(), nb::none());
        logger.attr("handle")(record);
    } catch (nb::python_error& err) {
        err.discard_as_unraisable("libzyk log bridge");
    }
}

class PythonStreams final : public zyk::diag::Sink {
public:
    void write_stdout(std::string_view text) override { write("stdout", stdout, text); }
    void write_stderr(std::string_view text) override { write("stderr", stderr, text); }

private:
    static void write(const char* stream, FILE* fallback, std::string_view text) {
        PyObject* file = PySys_GetObject(stream);  // borrowed
        if (!file || file == Py_None) {
            std::fwrite(text.data(), 1, text.size(), fallback);
            return;
        }
        PyObject* s = PyUnicode_DecodeUTF8(text.data(), Py_ssize_t(text.size()), "replace");
        if (!s || PyFile_WriteObject(s, file, Py_PRINT_RAW) != 0) PyErr_Clear();
        Py_XDECREF(s);
    }
};

PythonStreams python_streams;

}  // namespace

LogBridge::LogBridge(std::string_view target) : scope_(zyk::log::Listener{enabled_level(target), &forward, nullptr}) {}

void install_bridges() {
    zyk::diag::set_sink(&python_streams);
    nb::module_ logging = nb::module_::import_("logging");
    logging.attr("getLogger")("libzyk").attr("addHandler")(logging.attr("NullHandler")());
}

}  // namespace zp
