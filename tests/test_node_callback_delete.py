"""A node callback object deleted while its call runs on a thread that waits
for the deleting thread: the SDK refuses to wait for that call (the wait
would deadlock). The deletion reports the refusal (raised by delete_, given
to sys.unraisablehook when the object's holder dies), the registration is
gone, and the object stays alive until its call has ended."""
import sys
import threading
import time

import pytest

X = ('<RegisterDescription><Integer Name="A"><Value>7</Value></Integer>'
     '<Integer Name="B"><Value>8</Value></Integer></RegisterDescription>')


def code_of(e):
    text = str(e)
    return int(text[text.rindex("[") + 1:-1])


@pytest.mark.parametrize("how", ["delete", "holder dies"])
def test_a_deletion_that_cannot_wait_for_a_call_reports_it_and_frees_after_the_call(
        pq, classes, NodeCallback, how, monkeypatch):
    a, b = classes.NodeMap(), classes.NodeMap()
    for nm in (a, b):
        pq.NodeMap_LoadXMLFromString(nm, X)
    node = lambda nm, name: pq.NodeMap_GetNode(nm, name)
    write = lambda n, v: pq.CIntegerPtr_SetValue(pq.new_CIntegerPtr(n), v)
    inside_a, inside_b = threading.Event(), threading.Event()
    seen, unraisable = [], []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: unraisable.append(u.exc_value))

    class ReadsA(NodeCallback):
        # On the other thread, inside b's lock: waits for a's lock, which the
        # main thread holds while it deletes this object.
        def CallbackFunction(self, n):
            seen.append("b called")
            inside_b.set()
            assert inside_a.wait(10)
            seen.append(pq.CIntegerPtr_GetValue(pq.new_CIntegerPtr(node(a, "B"))))

    class Deletes(NodeCallback):
        # On the main thread, inside a's lock.
        def CallbackFunction(self, n):
            inside_a.set()
            assert inside_b.wait(10)
            time.sleep(0.5)  # the other thread now waits for a's lock
            try:
                if how == "delete":
                    pq.delete_NodeCallback(on_b)
                else:
                    del on_b.this  # the holder dies: its destroy runs
                seen.append("deleted")
            except pq.QuorvaneException as e:
                seen.append((code_of(e), "would deadlock" in str(e)))

    on_a, on_b = Deletes(), ReadsA()
    pq.RegisterNodeCallback(node(a, "A"), on_a)
    pq.RegisterNodeCallback(node(b, "A"), on_b)
    t = threading.Thread(target=write, args=(node(b, "A"), 1))
    t.start()
    write(node(a, "A"), 1)
    t.join(30)
    assert not t.is_alive()
    refusal = (pq.GENICAM_ERR_ACCESS, True)
    if how == "delete":
        assert seen == ["b called", refusal, 8] and unraisable == []
    else:
        assert seen == ["b called", "deleted", 8]
        assert [(code_of(e), "would deadlock" in str(e)) for e in unraisable] == [refusal]
    # The registration went with the deletion; the object itself went when
    # its call ended (the sanitizer build sees any later use).
    write(node(b, "A"), 2)
    assert seen[3:] == []
    pq.DeregisterNodeCallback(on_a)


def test_a_callback_deleted_from_its_own_call_is_freed_after_it(pq, classes, NodeCallback):
    nm = classes.NodeMap()
    pq.NodeMap_LoadXMLFromString(nm, X)
    calls = []

    class DeletesItself(NodeCallback):
        def CallbackFunction(self, n):
            calls.append(n is not None)
            pq.delete_NodeCallback(self)
            calls.append("deleted")

    cb = DeletesItself()
    pq.RegisterNodeCallback(pq.NodeMap_GetNode(nm, "A"), cb)
    pq.CIntegerPtr_SetValue(pq.new_CIntegerPtr(pq.NodeMap_GetNode(nm, "A")), 1)
    pq.CIntegerPtr_SetValue(pq.new_CIntegerPtr(pq.NodeMap_GetNode(nm, "A")), 2)
    assert calls == [True, "deleted"]
