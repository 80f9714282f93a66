# The option records of the video writer and of the image file writers: plain
# records whose fields Python reads and writes one by one, each closed by a
# block of reserved words that crosses only as a whole (see
# image/option_records.h). Per record: per field its setter then its getter,
# the reserved words' setter and getter, then constructor, destructor and
# registration.
include("image/option_records.h")

COMPRESSION = "Quorvane::TIFFOption::CompressionMethod"

# field kinds
KIND = {
    "bool": ("bool", None),
    "uint": ("unsigned int", None),
    "float": ("float", None),
    "compression": (COMPRESSION, "enum " + COMPRESSION),   # the setter's docstring says "enum ..."
}

# record: (Python class, native type, fields (name, kind), reserved words)
RECORDS = (
    ("MJPGOption", "Quorvane::Video::MJPGOption", (("frameRate", "float"), ("quality", "uint")), 256),
    ("H264Option", "Quorvane::Video::H264Option",
     (("frameRate", "float"), ("width", "uint"), ("height", "uint"), ("bitrate", "uint")), 256),
    ("AVIOption", "Quorvane::Video::AVIOption", (("frameRate", "float"),), 256),
    ("PNGOption", "Quorvane::PNGOption", (("interlaced", "bool"), ("compressionLevel", "uint")), 16),
    ("PPMOption", "Quorvane::PPMOption", (("binaryFile", "bool"),), 16),
    ("PGMOption", "Quorvane::PGMOption", (("binaryFile", "bool"),), 16),
    ("TIFFOption", "Quorvane::TIFFOption", (("compression", "compression"),), 16),
    ("JPEGOption", "Quorvane::JPEGOption", (("progressive", "bool"), ("quality", "uint")), 16),
    ("JPG2Option", "Quorvane::JPG2Option", (("quality", "uint"),), 16),
    ("BMPOption", "Quorvane::BMPOption", (("indexedColor_8bit", "bool"),), 16),
)

for cls, native, members, words in RECORDS:
    self_t = native + " *"
    block(cls)
    fields(cls, self_t, [Field(name, *KIND[kind]) for name, kind in members], hold=True)
    array_t = f"unsigned int [{words}]"
    # Unlike the field setters, the reserved words' setter refuses a None self.
    fn(f"{cls}_reserved_set",
       Sig([P("reserved", array_t, kind="PTR", rec="unsigned int *")],
           call=f'pyquor::copy_reserved({{self}}reserved, {{a1}}, "{cls}_reserved_set", "{array_t}")'),
       self_t=self_t)
    fn(f"{cls}_reserved_get",
       Sig([], ret=Obj("unsigned int *", how=PTR), rdoc=array_t, call="pyquor::share_reserved({self}reserved)"),
       self_t=self_t)
    fn("new_" + cls, Sig([], ret=Obj(self_t, how=NEW), rdoc=cls, call=f"new {native}()"), sdk_doc=sdk_text(f"{native}::{cls}()"))
    delete_row(cls, self_t=self_t, call="pyquor::destroy_record({a0})")
    register(cls)
