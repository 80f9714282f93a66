# NodeCallback: the module's own class whose CallbackFunction a Python
# subclass overrides (a director), and the two functions that attach one to a
# node and remove its newest registration.
include("nodes/node_callback.h")

GENAPI = "Quorvane::GenApi::"

# A callback object that dies or is deleted while registered is deregistered
# first; the SDK's Deregister waits for the calls running on other threads (a
# call it cannot wait for frees the object when it ends, and the deletion
# raises the SDK's refusal).
block("NodeCallback")
director_class("NodeCallback", [
    Virtual("CallbackFunction", [("node", GENAPI + "INode *")], base=False,
            doc="\n\nThe callback used in node callbacks; users override it.\n\n"
                "Parameters:\n-----------\n\nnode:  The INode passed during the callback\n"),
], cpp="NodeCallback", on_destroy="DeregisterAll()", delete_call="DeleteNodeCallback({a0})")

# The node is refused when None, before the SDK is reached.
block("Node callback registration")
fn("RegisterNodeCallback", Sig([P("pNode", GENAPI + "INode *", kind="REF", rec=GENAPI + "INode *",
                                  expr="static_cast<Quorvane::GenApi::INode*>(a[{i}].p)"),
                                P("f", "NodeCallback &")], call="RegisterNodeCallback({a0}, {a1})"))
fn("DeregisterNodeCallback", Sig([P("f", "NodeCallback &")], call="DeregisterNodeCallback({a0})"))
