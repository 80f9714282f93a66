# Chunk data: the interface IChunkData and the class ChunkData, each with its
# destructor, SetChunks and the 38 getters in the order of the interface's
# virtual table; the class also has its constructors. The inference records
# that GetInferenceBoundingBoxResult returns are in inference.py (their rows
# stand between the two classes).
CD_I = Form("IChunkData_", "Quorvane::IChunkData *", proto_prefix="Quorvane::IChunkData::")
CD_C = Form("ChunkData_", "Quorvane::ChunkData *", proto_prefix="Quorvane::ChunkData::")

# (getter, declared result, SDK description or None), in slot order.
GETTERS = [
    ("GetBlackLevel", "float64_t", "The black level used to capture the image."),
    ("GetFrameID", "int64_t", "The unique identifier of the frame."),
    ("GetExposureTime", "float64_t", "The exposure time used to capture the image."),
    ("GetTimestamp", "int64_t", "The timestamp of the image at the FrameStart event."),
    ("GetExposureEndLineStatusAll", "int64_t", None),
    ("GetWidth", "int64_t", "The width of the image."),
    ("GetImage", "int64_t", None),
    ("GetHeight", "int64_t", "The height of the image."),
    ("GetGain", "float64_t", "The gain used to capture the image."),
    ("GetSequencerSetActive", "int64_t", "The index of the active sequencer set."),
    ("GetCRC", "int64_t", None),
    ("GetOffsetX", "int64_t", "The horizontal offset of the image."),
    ("GetOffsetY", "int64_t", "The vertical offset of the image."),
    ("GetSerialDataLength", "int64_t", None),
    ("GetPartSelector", "int64_t", "The part selected in a multipart transmission."),
    ("GetPixelDynamicRangeMin", "int64_t", "The minimum of the image's dynamic range."),
    ("GetPixelDynamicRangeMax", "int64_t", "The maximum of the image's dynamic range."),
    ("GetTimestampLatchValue", "int64_t", "The last timestamp latched by the TimestampLatch command."),
    ("GetLineStatusAll", "int64_t", "The status of all I/O lines at the FrameStart event."),
    ("GetCounterValue", "int64_t", "The value of the selected counter at the FrameStart event."),
    ("GetTimerValue", "float64_t", "The value of the selected timer at the FrameStart event."),
    ("GetScanLineSelector", "int64_t", "The index of the per-line chunk value."),
    ("GetEncoderValue", "int64_t", "The counter of the selected encoder at FrameStart (area scan) or at the "
                                   "selected LineStart (line scan)."),
    ("GetLinePitch", "int64_t", "The line pitch of the image."),
    ("GetTransferBlockID", "int64_t", "The identifier of the transfer block."),
    ("GetTransferQueueCurrentBlockCount", "int64_t", "The number of blocks in the transfer queue."),
    ("GetStreamChannelID", "int64_t", "The identifier of the stream channel."),
    ("GetScan3dCoordinateScale", "float64_t", "The scale of the selected coordinate axis."),
    ("GetScan3dCoordinateOffset", "float64_t", "The offset of the selected coordinate axis."),
    ("GetScan3dInvalidDataValue", "float64_t", "The value that marks invalid data."),
    ("GetScan3dAxisMin", "float64_t", "The minimum of the selected coordinate axis."),
    ("GetScan3dAxisMax", "float64_t", "The maximum of the selected coordinate axis."),
    ("GetScan3dTransformValue", "float64_t", "The transform value."),
    ("GetScan3dCoordinateReferenceValue", "float64_t", "The position or pose coordinate relative to the reference "
                                                       "point."),
    ("GetInferenceFrameId", "int64_t", None),
    ("GetInferenceResult", "int64_t", None),
    ("GetInferenceConfidence", "float64_t", None),
]


def class_text(decl, text=None):
    """An SDK text that only the class's form carries."""
    return lambda form: sdk_text(decl, text) if form is CD_C else None


OPS = [Op("SetChunks", [Sig([P("pNodeMap", "Quorvane::GenApi::INodeMap &")])], doc=class_text(
    "virtual void Quorvane::ChunkData::SetChunks(GenApi::INodeMap& pNodeMap)",
    "Reads the chunk values from the chunk features of a node map."))]
OPS += [Op(name, [Sig(ret=ret, const=True)],
           doc=class_text(f"virtual {ret} Quorvane::ChunkData::{name}() const", text) if text else None)
        for name, ret, text in GETTERS]
# The inference result, returned by value: an owned copy.
OPS.append(Op("GetInferenceBoundingBoxResult",
              [Sig(ret=Obj("Quorvane::InferenceBoundingBoxResult *"), const=True)]))


def chunk_data_constructors():
    made = Obj("Quorvane::ChunkData *", how=NEW)
    fn("new_ChunkData",
       Sig([], ret=made, rdoc="", doc_name="ChunkData", call="new Quorvane::ChunkData()"),
       Sig([P("src", "Quorvane::ChunkData const &")], ret=made, call="new Quorvane::ChunkData({a0})"),
       sdk_name="ChunkData", proto_prefix="Quorvane::ChunkData::",
       sdk_doc=sdk_text("Quorvane::ChunkData::ChunkData(const ChunkData& src)",
                        "Makes empty chunk data, or a copy of src that keeps no link to it."))
    delete_row("ChunkData", doc=sdk_text("virtual Quorvane::ChunkData::~ChunkData()", "Destroys the chunk data."))


emit_forms(OPS,
           FormBlock(CD_I, "IChunkData", before=[lambda: delete_row("IChunkData")],
                     after=[lambda: register("IChunkData")]),
           FormBlock(CD_C, "ChunkData", before=[chunk_data_constructors], after=[lambda: register("ChunkData")]))
