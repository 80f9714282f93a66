"""One object of the SDK used by two Python threads at once: each pair of
operations runs for about a second, then the program checks what the object
holds. Images, chunk data, channel statistics, feature bags, selector sets,
video writers, SDK strings, node lists and camera and interface lists."""
from scenarios import Scenario

PRELUDE = """
import numpy as np
stop = time.monotonic() + 1.0
tmp = os.environ.get("TMPDIR", "/tmp")

def both(a, b):
    # Runs a and b, each in a loop until the time is up, on two threads; a
    # failure of either ends the program with it.
    failed = []
    def loop(f):
        try:
            while time.monotonic() < stop:
                f()
        except BaseException as e:
            failed.append(e)
    t = threading.Thread(target=loop, args=(b,)); t.start()
    loop(a)
    t.join()
    if failed:
        raise failed[0]

def sdk_error(f):
    # f, with the SDK's own failures allowed: returns True when f ran through.
    try:
        f()
        return True
    except m.QuorvaneException:
        return False

W, H = 320, 240
small = np.full((H // 2, W // 2), 7, np.uint8)
large = np.full((H, W), 9, np.uint8)
image = m.Image_Create(W // 2, H // 2, 0, 0, m.PixelFormat_Mono8, small)

def reset_back_and_forth():
    # A smaller and a larger image of another format, so that the buffer is
    # replaced; the pixels of each state are uniform.
    m._SWIG_ImgPtr_ResetImage(image, W // 2, H // 2, 0, 0, m.PixelFormat_Mono8, small)
    m._SWIG_ImgPtr_ResetImage(image, W, H, 0, 0, m.PixelFormat_Mono8, large)
    m._SWIG_ImgPtr_ResetImage(image, W, H // 2, 0, 0, m.PixelFormat_RGB8)

# Each state's shape and value, also as converted to the other state's
# format: a copy reads the image's format, then the pixels as they are at the
# moment of the copy, in that format.
STATES = {{(H // 2, W // 2): 7, (H, W): 9, (H // 2, W, 3): 0, (H // 2, W): 0,
          (H // 2, W // 2, 3): 7, (H, W, 3): 9}}

def one_state(a):
    # A copy of the image as it was at one moment: one of the states whole.
    assert a.shape in STATES, a.shape
    assert (a == STATES[a.shape]).all(), (a.shape, np.unique(a))

SELECTORS = '''<RegisterDescription>
  <Enumeration Name="Line"><EnumEntry Name="L0"><Value>0</Value></EnumEntry>
    <EnumEntry Name="L1"><Value>1</Value></EnumEntry><Value>1</Value><pSelected>Level</pSelected>
    <Streamable>Yes</Streamable></Enumeration>
  <Integer Name="Channel"><Value>2</Value><Min>0</Min><Max>2</Max><pSelected>Level</pSelected>
    <Streamable>Yes</Streamable></Integer>
  <Integer Name="Level"><pIndex>Slot</pIndex><Value>0</Value><Streamable>Yes</Streamable></Integer>
  <IntSwissKnife Name="Slot"><pVariable Name="L">Line</pVariable><pVariable Name="C">Channel</pVariable>
    <Formula>L * 3 + C</Formula></IntSwissKnife>
''' + "".join(f'  <Integer Name="F{{k}}"><Value>{{k}}</Value><Min>0</Min><Max>1000</Max><Streamable>Yes</Streamable></Integer>\\n'
              for k in range(40)) + "</RegisterDescription>"

def node_map():
    nm = m.new_NodeMap()
    m.NodeMap_LoadXMLFromString(nm, SELECTORS)
    return nm
"""

SCENARIOS = {
    "ResetImage against Convert": Scenario("""
        dest = m.Image_Create()
        def convert():
            if sdk_error(lambda: m._SWIG_ImgPtr_Convert(image, dest, m.PixelFormat_Mono8)):
                one_state(m._SWIG_ImgPtr_GetNDArray(dest))
            sdk_error(lambda: m._SWIG_ImgPtr_Convert(image, m.PixelFormat_RGB8))
        both(reset_back_and_forth, convert)
        """),
    "ResetImage against Save": Scenario("""
        path = os.path.join(tmp, f"pyquor-shared-{os.getpid()}.png")
        both(reset_back_and_forth, lambda: sdk_error(lambda: m._SWIG_ImgPtr_Save(image, path)))
        os.remove(path)
        """),
    "ResetImage against GetNDArray and GetData": Scenario("""
        def read():
            one_state(m._SWIG_ImgPtr_GetNDArray(image))
            flat = m._SWIG_ImgPtr_GetData(image)
            one_state(flat.reshape([shape for shape in STATES if np.prod(shape) == flat.size][0]))
        both(reset_back_and_forth, read)
        """),
    "ResetImage against DeepCopy both ways": Scenario("""
        other = m.Image_Create(W, H, 0, 0, m.PixelFormat_Mono8, large)
        def copy():
            m._SWIG_ImgPtr_DeepCopy(other, image)
            one_state(m._SWIG_ImgPtr_GetNDArray(other))
            m._SWIG_ImgPtr_DeepCopy(image, other)
        both(reset_back_and_forth, copy)
        one_state(m._SWIG_ImgPtr_GetNDArray(image))
        """),
    "two images converted into each other": Scenario("""
        a = m.Image_Create(W, H, 0, 0, m.PixelFormat_Mono8, large)
        b = m.Image_Create(W // 2, H // 2, 0, 0, m.PixelFormat_Mono8, small)
        both(lambda: m._SWIG_ImgPtr_Convert(a, b, m.PixelFormat_Mono8),
             lambda: m._SWIG_ImgPtr_Convert(b, a, m.PixelFormat_Mono8))
        one_state(m._SWIG_ImgPtr_GetNDArray(a)); one_state(m._SWIG_ImgPtr_GetNDArray(b))
        """),
    "chunk data read while its image is converted into": Scenario("""
        import _PyQuorTest as tm
        # A camera image whose chunk data holds the inference engine's three boxes.
        system = m.System_GetInstance()
        cam = m.ICameraList___getitem__(m._SWIG_SysPtr_GetCameras(system), 0)
        m._SWIG_CamPtr_Init(cam)
        nodemap = m._SWIG_CamPtr_GetNodeMap(cam)
        tm.set_feature(nodemap, "ChunkModeActive", "1")
        m._SWIG_CamPtr_BeginAcquisition(cam)
        m._SWIG_ImgPtr_Release(m._SWIG_CamPtr_GetNextImage(cam, 5000))  # frame 0: the others' ids are not 0
        frame = m._SWIG_CamPtr_GetNextImage(cam, 5000)
        boxed = m.Image_Create(frame)
        m._SWIG_ImgPtr_Release(frame)
        m._SWIG_CamPtr_EndAcquisition(cam)
        boxes = lambda c: m.InferenceBoundingBoxResult_GetBoxCount(m.IChunkData_GetInferenceBoundingBoxResult(c))
        assert boxes(m._SWIG_ImgPtr_GetChunkData(boxed)) == 3
        plain = m.Image_Create(W, H, 0, 0, m.PixelFormat_Mono8, large)
        chunk = m._SWIG_ImgPtr_GetChunkData(image)
        def write():
            m._SWIG_ImgPtr_Convert(boxed, image, m.PixelFormat_Mono8)
            m._SWIG_ImgPtr_Convert(plain, image, m.PixelFormat_Mono8)
            m.ChunkData_SetChunks(chunk, nodemap)
            m._SWIG_ImgPtr_DeepCopy(image, plain)
        def read():
            assert boxes(chunk) in (0, 3)
            copy = m.new_ChunkData(chunk)
            assert (boxes(copy) == 3) == (m.ChunkData_GetInferenceFrameId(copy) != 0)
            m._SWIG_ImgPtr_HasCRC(image)
        both(write, read)
        tm.set_feature(nodemap, "ChunkModeActive", "0")
        m._SWIG_CamPtr_DeInit(cam)
        """),
    "channel statistics of an image being reset": Scenario("""
        def stats():
            r = m._SWIG_ImgPtr_CalculateChannelStatistics(image, m.GREY)
            assert m.ChannelStatistics_pixel_value_mean_get(r) in (0.0, 7.0, 9.0)
        both(reset_back_and_forth, stats)
        """),
    # Plain fields of one record written on one thread and read on the other:
    # a statistics record, an option record, a device record.
    "fields of one record from two threads": Scenario("""
        r = m._SWIG_ImgPtr_CalculateChannelStatistics(image, m.GREY)
        option, version = m.new_JPEGOption(), m.new_LibraryVersion()
        def write():
            for n in (256, 65536):
                m.ChannelStatistics_num_pixel_values_set(r, n)
                m.JPEGOption_quality_set(option, n)
                m.LibraryVersion_build_set(version, n)
        def read():
            assert m.ChannelStatistics_num_pixel_values_get(r) in (256, 65536)
            assert m.JPEGOption_quality_get(option) in (256, 65536)
            assert m.LibraryVersion_build_get(version) in (256, 65536)
        write()
        both(write, read)
        """),
    "StoreToBag in two threads": Scenario("""
        nm, bag = node_map(), m.new_CFeatureBag()
        count = m.CFeatureBag_StoreToBag(bag, nm)
        both(lambda: m.CFeatureBag_StoreToBag(bag, nm), lambda: m.CFeatureBag_StoreToBag(bag, nm))
        assert m.CFeatureBag_StoreToBag(bag, nm) == count
        """),
    "StoreToBag against LoadFromBag": Scenario("""
        nm, other, bag = node_map(), node_map(), m.new_CFeatureBag()
        m.CFeatureBag_StoreToBag(bag, nm)
        both(lambda: m.CFeatureBag_StoreToBag(bag, nm), lambda: m.CFeatureBag_LoadFromBag(bag, other, False))
        assert m.CFeatureBag_LoadFromBag(bag, other) is True
        """),
    "StoreToBag against PersistFeature": Scenario("""
        import _PyQuorTest as tm
        nm, bag = node_map(), m.new_CFeatureBag()
        value = tm.node_as_IntegerNode(m.NodeMap_GetNode(nm, "F3"))
        both(lambda: m.CFeatureBag_StoreToBag(bag, nm), lambda: m.CFeatureBag_PersistFeature(bag, value))
        """),
    "selector set stepped from two threads": Scenario("""
        import _PyQuorTest as tm
        nm = node_map()
        s = tm.new_selector_set(m.NodeMap_GetNode(nm, "Level"))
        def walk():
            more = sdk_error(lambda: m.CSelectorSet_SetFirst(s))
            for _ in range(8):
                sdk_error(lambda: m.CSelectorSet_SetNext(s))
                m.CSelectorSet_ToString(s); m.CSelectorSet_GetSelectorList(s, True)
            m.CSelectorSet_Restore(s)
        both(walk, walk)
        """),
    "two threads writing frames into one video": Scenario("""
        path = os.path.join(tmp, f"pyquor-shared-{os.getpid()}.avi")
        frame = m.Image_Create(64, 48, 0, 0, m.PixelFormat_Mono8, np.full((48, 64), 100, np.uint8))
        video, option = m.new_QuorVideo(), m.new_MJPGOption()
        m.MJPGOption_frameRate_set(option, 30.0); m.MJPGOption_quality_set(option, 75)
        m.QuorVideo_Open(video, path, option)
        both(lambda: m.QuorVideo_Append(video, frame), lambda: m.QuorVideo_Append(video, frame))
        m.QuorVideo_Close(video)
        assert os.path.getsize(path) > 0
        os.remove(path)
        """),
    "video closed against frames added": Scenario("""
        path = os.path.join(tmp, f"pyquor-shared-{os.getpid()}.avi")
        frame = m.Image_Create(64, 48, 0, 0, m.PixelFormat_Mono8, np.full((48, 64), 100, np.uint8))
        video, option = m.new_QuorVideo(), m.new_AVIOption()
        def reopen():
            m.QuorVideo_Close(video)
            m.QuorVideo_Open(video, path, option)
        m.QuorVideo_Open(video, path, option)
        both(reopen, lambda: sdk_error(lambda: m.QuorVideo_Append(video, frame)))
        m.QuorVideo_Close(video)
        os.remove(path)
        """),
    "one gcstring appended and assigned from two threads": Scenario("""
        s, t, piece = m.new_gcstring("ab"), m.new_gcstring("xy"), m.new_gcstring("ab" * 50)
        def pairs(text):
            # Every state of the two strings is a run of "ab" and "xy" pairs.
            return len(text) % 2 == 0 and all(text[i:i + 2] in ("ab", "xy") for i in range(0, len(text), 2))
        def grow():
            m.gcstring_append(s, piece)
            if m.gcstring_length(s) > 20000:
                m.gcstring_swap(s, m.new_gcstring("ab"))  # the long buffer goes: appends reallocate
        def read():
            assert pairs(m.gcstring_c_str(s)) and pairs(m.gcstring___repr__(t))
            at = m.gcstring_find(s, piece)
            assert at == m.gcstring__npos() or at % 2 == 0, at
            m.gcstring_assign(s, s); m.gcstring_compare(s, t)
            m.gcstring_swap(s, t); m.gcstring_swap(t, s)
        both(grow, read)
        """),
    "one node list changed from two threads": Scenario("""
        nm = node_map()
        nodes = [m.NodeMap_GetNode(nm, f"F{k}") for k in range(10)]
        v = m.new_node_vector()
        def fill():
            for n in nodes:
                m.node_vector_push_back(v, n)
            m.node_vector_insert(v, 0, nodes[0])
        def empty():
            while m.node_vector_size(v) > 3:
                sdk_error(lambda: m.node_vector_erase(v, 0))
            copy = m.new_node_vector(v)
            sdk_error(lambda: m.node_vector_erase(v, m.node_vector_begin(copy)))
            m.node_vector_clear(v)
        both(fill, empty)
        """),
    "one camera list changed from two threads": Scenario("""
        system = m.System_GetInstance()
        all_cams = m._SWIG_SysPtr_GetCameras(system)
        cams = [m.ICameraList_GetByIndex(all_cams, i) for i in range(m.ICameraList_GetSize(all_cams))]
        assert len(cams) >= 2
        lst = m.new_CameraList(None)
        def change():
            m.CameraList_Append(lst, all_cams)
            sdk_error(lambda: m.CameraList_RemoveByIndex(lst, 0))
            m.CameraList_Clear(lst)
        def read():
            copy = m.new_CameraList(None, lst)
            n = m.CameraList_GetSize(copy)
            assert n <= len(cams), n
            ids = [m._SWIG_CamPtr_GetUniqueID(m.CameraList_GetByIndex(copy, i)) for i in range(n)]
            assert len(set(ids)) == n, ids  # each camera once
            m.CameraList_GetBySerial(lst, "no such camera")
            m.CameraList_Append(copy, lst)
            assert m.CameraList_GetSize(copy) <= len(cams)
        both(change, read)
        ifaces = m._SWIG_SysPtr_GetInterfaces(system)
        both(lambda: m.InterfaceList_Clear(ifaces), lambda: m.InterfaceList_GetByIndex(ifaces, 0))
        """),
}
