# The event handler classes: the common base EventHandler, the six handler
# interfaces (plain wrappers that call the virtual method) and the six handler
# classes that Python subclasses (directors: their event methods are forwarded
# to the Python method of the same name).

SERIAL = ("serialNumber", "uint64_t")

# The event methods. The SDK's handler classes implement none of the event
# methods themselves (an upcall is the pure-virtual error); the device event's
# id and name have an implementation.
EVENTS = {
    "OnImageEvent": Virtual("OnImageEvent", [("image", "Quorvane::ImagePtr")], base=False),
    "OnLogEvent": Virtual("OnLogEvent", [("eventPtr", "Quorvane::LoggingEventDataPtr")], base=False),
    "OnDeviceEvent": Virtual("OnDeviceEvent", [("eventName", "Quorvane::GenICam::gcstring")], base=False),
    "GetDeviceEventId": Virtual("GetDeviceEventId", ret="uint64_t", const=True),
    "GetDeviceEventName": Virtual("GetDeviceEventName", ret="gcstring", const=True),
    "OnDeviceArrival": Virtual("OnDeviceArrival", [SERIAL], base=False),
    "OnDeviceRemoval": Virtual("OnDeviceRemoval", [SERIAL], base=False),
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
    for v in (EVENTS[m] for m in methods):
        fn(f"{iface}_{v.name}", Sig([P(n, t) for n, t in v.params], ret=v.ret),
           self_t=f"Quorvane::{iface}{' const' if v.const else ''} *", sdk_name=v.name)
    register(iface)

    # A handler leaves the SDK's registries before any of its parts go away, so
    # no SDK thread calls a half-destroyed handler.
    block(cls)
    director_class(cls, [EVENTS[m] for m in methods], order=("new", "delete", "methods"),
                   on_destroy="DetachFromSDK()")
