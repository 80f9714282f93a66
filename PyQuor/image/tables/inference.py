# Inference results: the box records (plain data the module allocates
# zero-filled, reads, writes and copies) and the SDK's result class. Per
# record: per field its setter then its getter, then constructor, destructor
# and registration. A box holds its three shapes by value: a shape's getter
# hands out a borrowed proxy of the box's own field, its setter copies a
# whole shape record in.
include("image/inference.h")

BOX_TYPE = "Quorvane::InferenceBoxType"
SHAPES = ("InferenceBoxRect", "InferenceBoxCircle", "InferenceBoxRotatedRect")

# record: its fields (name, declared type, the setter's docstring type where it differs)
RECORDS = {
    "InferenceBoxRect": [("topLeftXCoord", "int16_t"), ("topLeftYCoord", "int16_t"),
                         ("bottomRightXCoord", "int16_t"), ("bottomRightYCoord", "int16_t")],
    "InferenceBoxCircle": [("centerXCoord", "int16_t"), ("centerYCoord", "int16_t"), ("radius", "int16_t")],
    "InferenceBoxRotatedRect": [("topLeftXCoord", "int16_t"), ("topLeftYCoord", "int16_t"),
                                ("bottomRightXCoord", "int16_t"), ("bottomRightYCoord", "int16_t"),
                                ("rotationAngle", "short")],
    "InferenceBoundingBox": [("boxType", BOX_TYPE, "enum " + BOX_TYPE), ("classId", "int16_t"),
                             ("confidence", "float32_t"), ("rect", "InferenceBoxRect"),
                             ("circle", "InferenceBoxCircle"), ("rotatedRect", "InferenceBoxRotatedRect")],
}


def shape_field(cls, self_t, name, shape):
    shape_t = f"Quorvane::{shape} *"
    fn(f"{cls}_{name}_set", Sig([P(name, shape_t, kind="REF", rec=shape_t)], call=f"{{self}}{name} = {{a1}}"),
       self_t=self_t, self_kind=SELF_SET)
    fn(f"{cls}_{name}_get", Sig([], ret=Obj(shape_t, how=REF), call=f"{{self}}{name}"), self_t=self_t)


for cls, members in RECORDS.items():
    self_t = f"Quorvane::{cls} *"
    block(cls)
    for member in members:
        if member[1] in SHAPES:
            shape_field(cls, self_t, *member)
        else:
            fields(cls, self_t, [Field(*member)], hold=True)
    fn("new_" + cls, Sig([], ret=Obj(self_t, how=NEW), call=f"new Quorvane::{cls}()"))
    delete_row(cls, self_t=self_t)
    register(cls)

RESULT = "Quorvane::InferenceBoundingBoxResult"
RESULT_T = RESULT + " *"
block("InferenceBoundingBoxResult")
delete_row("InferenceBoundingBoxResult", self_t=RESULT_T)
fn("new_InferenceBoundingBoxResult",
   Sig([], ret=Obj(RESULT_T, how=NEW), rdoc="", doc_name="InferenceBoundingBoxResult", call=f"new {RESULT}()"),
   Sig([P("data", "uint8_t const *"), P("lengthInBytes", "int64_t", doc="int64_t const", proto="int64_t const")],
       ret=Obj(RESULT_T, how=NEW), rdoc="", doc_name="InferenceBoundingBoxResult",
       call="pyquor::inference_result({args})"),
   Sig([P("other", RESULT + " const &")], ret=Obj(RESULT_T, how=NEW), call=f"new {RESULT}({{a0}})"),
   sdk_name="InferenceBoundingBoxResult", proto_prefix=RESULT + "::")
for name, ret in (("GetVersion", "int8_t"), ("GetBoxCount", "int16_t"), ("GetBoxSize", "int8_t")):
    fn("InferenceBoundingBoxResult_" + name, Sig([], ret=ret, const=True), self_t=RESULT + " const *", sdk_name=name)
fn("InferenceBoundingBoxResult_GetBoxAt",
   Sig([P("index", "uint16_t", doc="uint16_t const")], ret=Obj("Quorvane::InferenceBoundingBox *"), const=True),
   self_t=RESULT + " const *", sdk_name="GetBoxAt")
register("InferenceBoundingBoxResult")
