# Log records: each getter of LoggingEventData, on the record itself and
# through the log-record pointer that logging handlers receive.
include("device/device_helpers.h")

LOG_D = Form("LoggingEventData_", "Quorvane::LoggingEventData *")
LOG_P = Form("_SWIG_LogPtr_", "Quorvane::BasePtr< LoggingEventData > *", via_pointer=True)

# (getter, result, SDK description)
GETTERS = [
    ("GetCategoryName", "char const *", "The category (the logger's name) the record was logged under."),
    ("GetLogMessage", "char const *", "The text of the record."),
    ("GetNDC", "char const *", "The nested diagnostic context of the thread that logged the record."),
    ("GetPriority", "int const", "The priority of the record, one of the LOG_LEVEL_ values."),
    ("GetThreadName", "char const *", "The name of the thread that logged the record."),
    ("GetTimestamp", "char const *", "When the record was logged, as text (UTC, milliseconds)."),
    ("GetPriorityName", "char const *", "The name of the record's priority, such as \"ERROR\"."),
]


def getter_doc(name, ret, text):
    return f"{ret.replace(' *', '*')} Quorvane::LoggingEventData::{name}() const\n\n{text}\n"


for form, block_name in ((LOG_D, "LoggingEventData"), (LOG_P, "_SWIG_LogPtr getters")):
    block(block_name)
    for name, ret, text in GETTERS:
        method([form], name, Sig([], ret=ret), sdk_doc=getter_doc(name, ret, text))
    if form is LOG_D:
        fn("delete_LoggingEventData", Sig([], call="delete {a0}"), self_t="Quorvane::LoggingEventData *",
           self_kind="A_SELF_DEL",
           sdk_doc="Quorvane::LoggingEventData::~LoggingEventData()\n\nFrees the record.\n")
        register("LoggingEventData")
