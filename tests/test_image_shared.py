"""Images that other threads may use while the module reads or replaces their
pixels: ResetImage with an array replaces the image in one SDK operation,
and the array copies are made by the SDK in one operation too, so each shows
one whole state of the image (tests/scenarios_shared.py runs them against
each other)."""
import numpy as np



def test_reset_with_an_array_makes_the_frame_an_image_of_the_arrays_pixels(pq, dev, acquiring):
    pq._SWIG_ImgPtr_Release(pq._SWIG_CamPtr_GetNextImage(acquiring, 5000))  # frame 0
    frame = pq._SWIG_CamPtr_GetNextImage(acquiring, 5000)
    chunk = pq._SWIG_ImgPtr_GetChunkData(frame)
    before = {"id": pq._SWIG_ImgPtr_GetID(frame), "frame id": pq._SWIG_ImgPtr_GetFrameID(frame),
              "time stamp": pq._SWIG_ImgPtr_GetTimeStamp(frame)}
    assert before["frame id"] > 0 and before["time stamp"] > 0
    pixels = np.arange(4 * 6 * 3, dtype=np.uint8).reshape(4, 6, 3)
    pq._SWIG_ImgPtr_ResetImage(frame, 6, 4, 2, 1, pq.PixelFormat_RGB8, pixels)
    assert np.array_equal(pq._SWIG_ImgPtr_GetNDArray(frame), pixels)
    assert pq._SWIG_ImgPtr_GetData(frame).tobytes() == pixels.tobytes()
    # Geometry, pixels and frame values all come from the image over the array,
    # as with DeepCopy; the image stays the stream's (its id, in use until released).
    assert [getter(frame) for getter in (
        pq._SWIG_ImgPtr_GetWidth, pq._SWIG_ImgPtr_GetHeight, pq._SWIG_ImgPtr_GetXOffset, pq._SWIG_ImgPtr_GetYOffset,
        pq._SWIG_ImgPtr_GetPixelFormat, pq._SWIG_ImgPtr_GetID, pq._SWIG_ImgPtr_GetFrameID,
        pq._SWIG_ImgPtr_GetTimeStamp, pq._SWIG_ImgPtr_GetImageStatus, pq._SWIG_ImgPtr_IsIncomplete,
        pq._SWIG_ImgPtr_GetValidPayloadSize, pq._SWIG_ImgPtr_HasCRC, pq._SWIG_ImgPtr_IsInUse)] == [
        6, 4, 2, 1, pq.PixelFormat_RGB8, before["id"], 0, 0, pq.IMAGE_NO_ERROR, False, 0, False, True]
    # The chunk data taken before is the image's still, with the values of the new pixels' image.
    assert pq.IChunkData_GetFrameID(chunk) == 0
    pq._SWIG_ImgPtr_Release(frame)


def test_copies_of_an_empty_image_are_empty(pq, dev):
    image = pq.Image_Create()
    pq._SWIG_ImgPtr_ResetImage(image, 0, 3, 0, 0, pq.PixelFormat_Mono16)
    arr = pq._SWIG_ImgPtr_GetNDArray(image)
    assert arr.shape == (3, 0) and arr.dtype == np.uint16
    flat = pq._SWIG_ImgPtr_GetData(image)
    assert flat.shape == (0,) and flat.dtype == np.uint16
