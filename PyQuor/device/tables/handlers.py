# The event handler classes: the common base EventHandler, the six handler
# interfaces (plain wrappers that call the virtual method) and the six handler
# classes that Python subclasses (constructors, method wrappers with the upcall
# and disown functions hand-written in director_wrappers.cpp).

SERIAL = P("serialNumber", "uint64_t")

# The event methods: (name, parameters, result, const)
EVENT_METHODS = {
    "OnImageEvent": ([P("image", "Quorvane::ImagePtr")], None, False),
    "OnLogEvent": ([P("eventPtr", "Quorvane::LoggingEventDataPtr")], None, False),
    "OnDeviceEvent": ([P("eventName", "Quorvane::GenICam::gcstring")], None, False),
    "GetDeviceEventId": ([], "uint64_t", True),
    "GetDeviceEventName": ([], "gcstring", True),
    "OnDeviceArrival": ([SERIAL], None, False),
    "OnDeviceRemoval": ([SERIAL], None, False),
}

# (interface, class, its methods)
HANDLERS = (
    ("IImageEventHandler", "ImageEventHandler", ("OnImageEvent",)),
    ("ILoggingEventHandler", "LoggingEventHandler", ("OnLogEvent",)),
    ("IDeviceEventHandler", "DeviceEventHandler", ("OnDeviceEvent", "GetDeviceEventId", "GetDeviceEventName")),
    ("IDeviceArrivalEventHandler", "DeviceArrivalEventHandler", ("OnDeviceArrival",)),
    ("IDeviceRemovalEventHandler", "DeviceRemovalEventHandler", ("OnDeviceRemoval",)),
    ("IInterfaceEventHandler", "InterfaceEventHandler", ("OnDeviceArrival", "OnDeviceRemoval")),
)


def self_type(cls, const):
    return f"Quorvane::{cls}{' const' if const else ''} *"


def delete_row(cls):
    fn("delete_" + cls, Sig([], call="delete {a0}"), self_t=f"Quorvane::{cls} *", self_kind="A_SELF_DEL")


block("EventHandler")
delete_row("EventHandler")
fn("EventHandler_SetEventType", Sig([P("eventType", "Quorvane::EventType", doc="enum Quorvane::EventType")]),
   self_t="Quorvane::EventHandler *", sdk_name="SetEventType")
fn("EventHandler_GetEventType", Sig([], ret="Quorvane::EventType"), self_t="Quorvane::EventHandler *",
   sdk_name="GetEventType")
fn("EventHandler_GetEventPayloadDataSize", Sig([], ret="size_t", rdoc="size_t const"),
   self_t="Quorvane::EventHandler *", sdk_name="GetEventPayloadDataSize")
handwritten("EventHandler_GetEventPayloadData", Sig([], rdoc="PyObject *"), self_t="Quorvane::EventHandler *")
register("EventHandler")

for iface, cls, methods in HANDLERS:
    block(iface)
    delete_row(iface)
    for name in methods:
        params, ret, const = EVENT_METHODS[name]
        fn(f"{iface}_{name}", Sig(params, ret=ret), self_t=self_type(iface, const), sdk_name=name)
    register(iface)

    block(cls)
    handwritten("new_" + cls, Sig([]),
                doc=f"\nnew_{cls}(arg2) -> {cls}\n\nParameters\n----------\nself: PyObject *\n\n")
    delete_row(cls)
    for name in methods:
        params, ret, const = EVENT_METHODS[name]
        handwritten(f"{cls}_{name}", Sig(params, rdoc=ret), self_t=self_type(cls, const))
    handwritten("disown_" + cls, Sig([]), nodoc=True)
    register(cls)
