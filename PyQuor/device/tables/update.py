# The firmware updater's entry points; they close the method table, the
# updater's last error text last of all. UpdateFirmwareConsole and the two
# callback installers are hand-written (device_extra.cpp).

block("QuorUpdate")
handwritten("UpdateFirmwareConsole", Sig([P("numArgs", "unsigned int")], rdoc="int"))
fn("UpdateFirmwareGUI", Sig([P("args", "std::string")], ret="int", call="::UpdateFirmwareGUI({a0})"))
fn("UpdateFirmware", Sig([P("args", "std::vector< std::string >")], ret="int", call="::UpdateFirmware({a0})"))
handwritten("QuorUpdate_SetMsgCallback",
            Sig([P("messageCallbackFunction", "QuorUpdate::UpdatorMessageCallback")]))
handwritten("QuorUpdate_SetProgCallback",
            Sig([P("progressCallbackFunction", "QuorUpdate::UpdatorProgressCallback")]))
fn("GetErrorMessage", Sig([], ret="char const *", call="::GetErrorMessage()"))
