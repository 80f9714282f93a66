# The camera's feature members: for each member of the committed member table
# (camera_features/members.def, in the camera's declaration order) its setter
# and getter on the camera (Camera_) and through the camera pointer
# (_SWIG_CamPtr_). A getter hands out the member's node, borrowed, as a proxy
# of its node type; a setter checks self and the node it is given and assigns
# nothing. Through the pointer, operator-> is called once (an empty pointer
# raises the SDK's error as __deref__ does). The proxies keep nothing alive:
# the camera's nodes outlive it (they refuse use once it is gone).
INTERFACES = {"integer": "IInteger", "float": "IFloat", "boolean": "IBoolean", "command": "ICommand",
              "string": "IString", "register": "IRegister"}

CAMERA = Form("Camera_", "Quorvane::Camera *")
CAMERA_POINTER = Form("_SWIG_CamPtr_", "Quorvane::BasePtr< Camera,ICameraBase > *", via_pointer=True)


def node_type(m):
    """The member's declared node type: its interface, or the typed enumeration of its own enumeration."""
    if m.kind == "enumeration":
        return f"Quorvane::GenApi::IEnumerationT< Quorvane::{m.name}Enums >"
    return "Quorvane::GenApi::" + INTERFACES[m.kind]


MEMBERS = member_table()
FIELDS = [Field(m.name, node_type(m) + " &") for m in MEMBERS]
NONE_SELF = {m.name: m.none_self for m in MEMBERS}

for k, (form, blk) in enumerate([(CAMERA, "Camera feature members"), (CAMERA_POINTER, "_SWIG_CamPtr feature members")]):
    block(blk)
    node_members(form, FIELDS, keep_self=False,
                 setter_self=lambda f, k=k: SELF_SET if NONE_SELF[f.name][k] == "accept" else SELF)
