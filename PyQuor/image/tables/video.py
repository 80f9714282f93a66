# The video writer of the video library (its option records are in
# options.py): made, opened with one of the three option records, given image
# pointers, closed and limited in file size; the library does the rest.
VIDEO = "Quorvane::Video::QuorVideo"
VIDEO_T = VIDEO + " *"

block("QuorVideo")
fn("new_QuorVideo", Sig([], ret=Obj(VIDEO_T, how=NEW), call=f"new {VIDEO}()"),
   sdk_doc=sdk_text(f"{VIDEO}::QuorVideo()", "Default constructor."))
delete_row("QuorVideo", self_t=VIDEO_T, doc=sdk_text(f"virtual {VIDEO}::~QuorVideo()", "Default destructor."))
# The file name: None and a text with an embedded NUL are refused before the library.
fn("QuorVideo_Open",
   *[Sig([P("pFileName", "char const *", kind="PATH"), P("pOption", f"Quorvane::Video::{record} &")])
     for record in ("AVIOption", "MJPGOption", "H264Option")],
   self_t=VIDEO_T, sdk_name="Open", proto_prefix=VIDEO + "::",
   sdk_doc=sdk_text(f"virtual void {VIDEO}::Open(const char* pFileName, H264Option& pOption)",
                    "Opens an H.264 MP4 file for writing images. MP4 files are limited to 2 GB; when a file is full "
                    "the next one is opened, its name made from the given one."))
fn("QuorVideo_Append", Sig([P("pImage", "Quorvane::ImagePtr")]), self_t=VIDEO_T, sdk_name="Append",
   sdk_doc=sdk_text(f"virtual void {VIDEO}::Append(ImagePtr pImage)", "Appends an image to the AVI or MP4 file."))
fn("QuorVideo_Close", Sig([]), self_t=VIDEO_T, sdk_name="Close",
   sdk_doc=sdk_text(f"virtual void {VIDEO}::Close()", "Closes the AVI or MP4 file."))
fn("QuorVideo_SetMaximumFileSize", Sig([P("size", "unsigned int")]), self_t=VIDEO_T, sdk_name="SetMaximumFileSize")
register("QuorVideo")
