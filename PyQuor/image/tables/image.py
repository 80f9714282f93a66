# The image interface and the image class: each operation once, emitted on the
# interface (IImage_), on the class (Image_) and through the image pointer
# (_SWIG_ImgPtr_, the pointer's operator-> first). Operations are listed in
# the order of the interface's virtual table; rows of the image operations
# that carry the module's own logic (NumPy copies, creation, conversion,
# statistics, saving) join these lists where the table puts them.

include("image/arrays.h")

IMG_I = Form("IImage_", "Quorvane::IImage *", proto_prefix="Quorvane::IImage::")
IMG_C = Form("Image_", "Quorvane::Image *", proto_prefix="Quorvane::Image::")
IMG_P = Form("_SWIG_ImgPtr_", "Quorvane::BasePtr< IImage > *", via_pointer=True, proto_prefix="Quorvane::IImage::")
ALGORITHM = "Quorvane::ColorProcessingAlgorithm"
FORMAT = "Quorvane::PixelFormatEnums"
INTERFACE_ONLY = ("IImage_", "_SWIG_ImgPtr_")    # operations the image class's proxy does not offer
NEW_IMAGE = Obj("Quorvane::ImagePtr *")           # an image pointer returned by value: an owned copy


def cpp_type(t):
    return t[len("Quorvane::"):] if t.startswith("Quorvane::") else t


def described(decl, text=None):
    """The SDK text of an image operation: carried by the image class's form only."""
    return lambda form: sdk_text(decl.replace("@", "Quorvane::Image::"), text) if form is IMG_C else None


# Plain accessors, const, no arguments: (operation, result, SDK description or None).
ACCESSORS = {
    "GetColorProcessing": (ALGORITHM, "The colour processing algorithm that produced this image."),
    "GetID": ("uint64_t", "The image's identifier, unique within its stream."),
    "GetDataAbsoluteMax": ("float", None),
    "GetDataAbsoluteMin": ("float", None),
    "GetBufferSize": ("size_t", "The size of the image's buffer in bytes."),
    "GetWidth": ("size_t", "The width of the image in pixels."),
    "GetHeight": ("size_t", "The height of the image in pixels."),
    "GetStride": ("size_t", "The number of bytes of one row of the image."),
    "GetBitsPerPixel": ("size_t", "The number of bits per pixel."),
    "GetNumChannels": ("size_t", None),
    "GetXOffset": ("size_t", "The x offset of the region of interest in pixels."),
    "GetYOffset": ("size_t", "The y offset of the region of interest in pixels."),
    "GetXPadding": ("size_t", "The number of bytes at the end of each line."),
    "GetYPadding": ("size_t", "The number of bytes at the end of the image."),
    "GetFrameID": ("uint64_t", "The frame identifier of the image."),
    "GetPayloadType": ("size_t", "The device-specific payload type of the image."),
    "GetTLPayloadType": ("Quorvane::PayloadTypeInfoIDs", "The transport layer's payload type of the image."),
    "GetTLPixelFormat": ("uint64_t", "The transport layer's pixel format code; read it together with "
                                     "GetTLPixelFormatNamespace."),
    "GetTLPixelFormatNamespace": ("Quorvane::PixelFormatNamespaceID",
                                  "The namespace of the transport layer's pixel format code."),
    "GetPixelFormat": ("Quorvane::PixelFormatEnums", "The pixel format of the image."),
    "GetPixelFormatIntType": ("Quorvane::PixelFormatIntType", None),
    "IsIncomplete": ("bool", "True when the transport layer received less data than requested."),
    "GetValidPayloadSize": ("size_t", "The number of bytes of valid payload received; 0 for an image made "
                                      "by the user."),
    "GetChunkLayoutId": ("uint64_t", "The identifier of the chunk data layout."),
    "GetTimeStamp": ("uint64_t", "The time stamp of the image in nanoseconds."),
    "HasCRC": ("bool", "True when the chunk data carries a checksum of the image."),
    "CheckCRC": ("bool", "True when the checksum computed over the image matches the chunk data's."),
    "GetImageSize": ("size_t", "The size of the image in bytes."),
    "GetImageStatus": ("Quorvane::ImageStatus", "The data integrity status of an image from GetNextImage."),
}


def accessor(name):
    ret, text = ACCESSORS[name]
    return Op(name, [Sig(ret=ret, const=True)], doc=described(f"virtual {cpp_type(ret)} @{name}() const", text))


# Parameters of the operations that make or reshape images.
def pixel_format(name="pixelFormat"):
    return P(name, FORMAT, doc="enum " + FORMAT)


GEOMETRY = [P("width", "size_t"), P("height", "size_t"), P("offsetX", "size_t"), P("offsetY", "size_t"),
            pixel_format()]
# A NumPy array in place of the SDK's raw buffer; the module copies its pixels
# (image/arrays.h). `wrapper` names the function in the module's exception.
PIXELS = P("pData", "void *", kind="NDARRAY")
# A file name: None and a text with an embedded NUL are refused before the SDK.
FILE_NAME = P("pFilename", "char const *", kind="PATH")
COLOR_ALGORITHM = P("colorAlgorithm", ALGORITHM, doc="enum " + ALGORITHM, default=BARE)
DESTINATION = P("destinationImage", "Quorvane::ImagePtr")

# The operations that are more than a plain accessor.
SPECIAL = {op.name: op for op in (
    Op("Convert", [Sig([pixel_format("format"), COLOR_ALGORITHM], ret=NEW_IMAGE, const=True),
                   Sig([DESTINATION, pixel_format("format"), COLOR_ALGORITHM], const=True)], doc=described(
        "virtual ImagePtr @Convert(PixelFormatEnums format, ColorProcessingAlgorithm colorAlgorithm = DEFAULT) const",
        "Converts the image to another pixel format with the given colour processing algorithm (DEFAULT: the "
        "process-wide default): into a new image, or into the image that destinationImage points to.")),
    Op("ResetImage", [Sig(GEOMETRY),
                      Sig(GEOMETRY + [PIXELS], call='pyquor::reset_from_array({obj}, {args}, "_wrap_{name}__SWIG_1")')],
       doc=described("virtual void @ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY, "
                     "PixelFormatEnums pixelFormat, void* pData)",
                     "Sets new dimensions of the image; pData is the image buffer (here: a NumPy array whose "
                     "pixels the image copies).")),
    # The SDK's buffer address is not handed out: both forms give a NumPy copy of the bytes.
    Op("GetData", [Sig(ret="PyObject *", rdoc="", proto="Quorvane::IImage::GetData() const",
                       call="pyquor::image_bytes({obj})"),
                   Sig(ret="PyObject *", call="pyquor::image_bytes({obj})")], only=INTERFACE_ONLY),
    Op("DeepCopy", [Sig([P("pSrcImage", "Quorvane::ImagePtr const")])], doc=described(
        "virtual void @DeepCopy(const ImagePtr pSrcImage)",
        "Makes this image a copy of the source image: contents and properties become the same, the two images do "
        "not share a buffer, and this image's current buffer is not released.")),
    # Saving: by format (FROM_FILE_EXT when none is given), or with the option
    # record of one format, which the SDK reads by reference.
    Op("Save", [Sig([FILE_NAME, P("format", "Quorvane::ImageFileFormat", doc="enum Quorvane::ImageFileFormat",
                                  default=BARE)])] +
               [Sig([FILE_NAME, P("pOption", f"Quorvane::{record} &")]) for record in (
                   "PNGOption", "PPMOption", "PGMOption", "TIFFOption", "JPEGOption", "JPG2Option", "BMPOption")],
       doc=described("virtual void @Save(const char* pFilename, BMPOption& pOption)",
                     "Saves the image to a file with options: pFilename is the name of the file to save to, "
                     "pOption the options to use.")),
    Op("GetNDArray", [Sig(ret="PyObject *", call="pyquor::image_ndarray({obj})")], only=INTERFACE_ONLY),
    Op("CalculateStatistics", [Sig([P("pStatistics", "Quorvane::ImageStatistics &")])], only=INTERFACE_ONLY),
    # The module's own statistics record of one channel (module_classes.h).
    Op("CalculateChannelStatistics",
       [Sig([P("channel", "Quorvane::StatisticsChannel", doc="enum Quorvane::StatisticsChannel")],
            ret=Obj("ChannelStatistics *", how=TAKE), call="new ChannelStatistics({obj}, {a1})")],
       only=INTERFACE_ONLY),
    Op("Release", [Sig()], doc=described(
        "virtual void @Release()",
        "Hands an image from a stream back to the stream; its chunk data and private data are gone afterwards.")),
    Op("GetPrivateData", [Sig(ret=Obj("void *", how=PTR), rdoc="void *", const=True)], doc=described(
        "virtual void* @GetPrivateData() const",
        "The private data of the image; may be invalidated when the buffer is released or the image is passed to "
        "Release.")),
    Op("GetPixelFormatName", [Sig(ret="gcstring", const=True)], doc=described(
        "virtual GenICam::gcstring @GetPixelFormatName() const",
        "The name of the image's pixel format under the GenICam Standard Features Naming Convention (SFNC).")),
    # The chunk data lives in the image: its proxy keeps the image's holder.
    Op("GetChunkData", [Sig(ret=Obj("Quorvane::ChunkData *", how=REF), const=True)], doc=described(
        "virtual const ChunkData& @GetChunkData() const",
        "The chunk data of the image; the reference stays valid until Release is called on the image."),
       extra={"keep_self": True}),
    Op("IsInUse", [Sig(ret="bool")], doc=described("virtual bool @IsInUse()",
                                                   "True while the stream still uses the image.")),
)}

# The interface's operations in the order of its virtual table, then the
# module's own operations of the image (its NumPy copy, channel statistics).
TABLE_ORDER = """
    GetColorProcessing Convert ResetImage Release GetID GetData GetPrivateData GetDataAbsoluteMax
    GetDataAbsoluteMin GetBufferSize DeepCopy GetWidth GetHeight GetStride GetBitsPerPixel GetNumChannels
    GetXOffset GetYOffset GetXPadding GetYPadding GetFrameID GetPayloadType GetTLPayloadType GetTLPixelFormat
    GetTLPixelFormatNamespace GetPixelFormatName GetPixelFormat GetPixelFormatIntType IsIncomplete
    GetValidPayloadSize GetChunkLayoutId GetTimeStamp Save GetChunkData CalculateStatistics HasCRC CheckCRC
    GetImageSize IsInUse GetImageStatus
    GetNDArray CalculateChannelStatistics
""".split()

IMAGE_OPS = [SPECIAL.get(name) or accessor(name) for name in TABLE_ORDER]


# The process-wide default colour processing, read and changed through the
# image class. Its interface and class forms take no self; the pointer's form
# takes one and does not use it (None and an empty pointer are accepted). The
# getters keep the one-line docstring; only the class's setter carries an SDK text.
def default_color_processing(form, param):
    kw = {"self_t": form.self_t, "self_kind": SELF_OPTIONAL} if form.via_pointer else {}
    set_doc = described("static void @SetDefaultColorProcessing(ColorProcessingAlgorithm colorAlgorithm)",
                        "Sets the algorithm that DEFAULT stands for, process-wide.")(form)
    fn(form.prefix + "GetDefaultColorProcessing",
       Sig(ret=ALGORITHM, call="Quorvane::Image::GetDefaultColorProcessing()"), **kw)
    fn(form.prefix + "SetDefaultColorProcessing",
       Sig([P(param, ALGORITHM)], call=f"Quorvane::Image::SetDefaultColorProcessing({{a{1 if kw else 0}}})"),
       sdk_doc=set_doc, **kw)


emit_forms(IMAGE_OPS, FormBlock(IMG_I, "IImage", before=[lambda: delete_row("IImage")],
                                after=[lambda: default_color_processing(IMG_I, "defaultMethod"),
                                       lambda: register("IImage")]))


CREATE_TEXT = ("Creates a new Image object, either using a default constructor, copied from another ImagePtr, or "
               "using width, height,\noffset_x, offset_y, pixel format, and a NumPy array containing 8-bit unsigned "
               "ints representing the image data\n(replaces the void* pData argument).\n")


def image_class_rows():
    fn("Image_Create",
       Sig([], ret=NEW_IMAGE, call="Quorvane::Image::Create()"),
       Sig([P("image", "Quorvane::ImagePtr const")], ret=NEW_IMAGE, call="Quorvane::Image::Create({a0})"),
       Sig(GEOMETRY + [PIXELS], ret=NEW_IMAGE, call='pyquor::image_from_array({args}, "_wrap_{name}__SWIG_2")'),
       sdk_name="Create", proto_prefix="Quorvane::Image::", sdk_doc=CREATE_TEXT)
    default_color_processing(IMG_C, "colorAlgorithm")
    fn("Image_GetImageStatusDescription",
       Sig([P("status", "Quorvane::ImageStatus")], ret="char const *",
           call="Quorvane::Image::GetImageStatusDescription({a0})"),
       sdk_doc=sdk_text("static const char* Quorvane::Image::GetImageStatusDescription(ImageStatus status)",
                        "A text that describes an image status."))
    delete_row("Image", doc=sdk_text("Quorvane::Image::~Image()", "Destroys the image object."))
    method([IMG_C], "IsCompressed", Sig(ret="bool", const=True),
           sdk_doc=sdk_text("bool Quorvane::Image::IsCompressed() const", "True when the image data is compressed."))


emit_forms(IMAGE_OPS, FormBlock(IMG_C, "Image", before=[image_class_rows], after=[lambda: register("Image")]))

# Through the image pointer, after the pointer's own functions.
emit_forms(IMAGE_OPS, FormBlock(IMG_P, "_SWIG_ImgPtr methods",
                                after=[lambda: default_color_processing(IMG_P, "defaultMethod")]))
