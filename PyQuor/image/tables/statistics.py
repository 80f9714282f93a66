# The module's own channel statistics record (module_classes.h): its fields,
# the histogram array it holds a reference to, its constructor from an image
# and a channel, and its destructor. The image operations that make one are
# in image.py.
include("object_fields.h")

REC = "ChannelStatistics *"

block("ChannelStatistics")
# Plain fields, read and written with the interpreter lock held: one thread at a time.
fields("ChannelStatistics", REC, [
    Field("channel", "int"), Field("range_min", "unsigned int"), Field("range_max", "unsigned int"),
    Field("pixel_value_min", "unsigned int"), Field("pixel_value_max", "unsigned int"),
    Field("num_pixel_values", "unsigned int"), Field("pixel_value_mean", "float"),
], hold=True)
# The histogram is a Python object: its reference changes with the lock held.
fn("ChannelStatistics_histogram_set",
   Sig([P("histogram", "PyObject *")], call="rt::replace_ref({self}histogram, {a1})", hold=True),
   self_t=REC, self_kind=SELF_SET)
fn("ChannelStatistics_histogram_get", Sig([], ret="PyObject *", call="rt::new_ref({self}histogram)", hold=True),
   self_t=REC)
fn("new_ChannelStatistics",
   Sig([P("image", "IImage *", kind="REF", rec="Quorvane::IImage *", expr="static_cast<Quorvane::IImage*>(a[{i}].p)"),
        P("channel", "StatisticsChannel", kind="INT", cpp="Quorvane::StatisticsChannel")],
       ret=Obj(REC, how=NEW), call="new ChannelStatistics({args})"),
   sdk_doc="\nConstructor for the ChannelStatistics class.\n\nParameters:\n-----------\n"
           "image: ImagePtr to generate statistics for.\nchannel: Channel to generate statistics on.\n")
delete_row("ChannelStatistics", self_t=REC)
register("ChannelStatistics")
