# Log records: each getter of LoggingEventData (const methods; messages name self as declared), on the
# record itself and through the log-record pointer that logging handlers receive.
include("device/device_helpers.h")

LOG_D = Form("LoggingEventData_", "Quorvane::LoggingEventData *", const_self=False)
LOG_P = Form("_SWIG_LogPtr_", "Quorvane::BasePtr< LoggingEventData > *", via_pointer=True, const_self=False)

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


OPS = [Op(name, [Sig([], ret=ret, const=True)],
          doc=sdk_text(f"{ret.replace(' *', '*')} Quorvane::LoggingEventData::{name}() const", text))
       for name, ret, text in GETTERS]

emit_forms(OPS, FormBlock(LOG_D, "LoggingEventData",
                          after=[lambda: delete_row("LoggingEventData", doc=sdk_text(
                              "Quorvane::LoggingEventData::~LoggingEventData()", "Frees the record.")),
                              lambda: register("LoggingEventData")]),
           FormBlock(LOG_P, "_SWIG_LogPtr getters"))
