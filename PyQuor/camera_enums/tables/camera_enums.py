# The camera's typed enumeration nodes: one class per enumeration of the
# camera's feature set, in the order of their table (each its own block of the
# method table, right after CameraBase): SetValue, GetValue, __call__, GetEntry,
# GetCurrentEntry and the registration of IEnumerationT_<E>.

Family(typed_enumeration).over(enum_table("PyQuor/camera_enums/camera_enums.def"))
