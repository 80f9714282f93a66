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


# ---------------------------------------------------------------------------
# When the object is freed, counted: its Python object, disowned (the C++
# object keeps it alive) and held by nothing else, is given back when the C++
# object dies, and its __del__ notes "freed". A call that waits for the
# deletion watches its holder: the delete_ row empties the holder before its
# call of the SDK begins.

def until_deleting(holder):
    """Waits (10 s at most) until a delete_ of the holder's object has begun,
    and a while more: the deletion has removed the registrations by then and
    waits for the calls running elsewhere."""
    deadline = time.monotonic() + 10
    while int(holder) != 0 and time.monotonic() < deadline:
        time.sleep(0.001)
    time.sleep(0.2)


@pytest.mark.timeout(60)
def test_a_callback_deleted_while_its_call_runs_elsewhere_is_freed_once_after_it(pq, classes, NodeCallback):
    # One thread's write runs the callback, which stays inside until the
    # deletion has begun; a second thread's write waits for the node map
    # meanwhile. The main thread's delete_ waits for the running call and
    # frees the object once it has returned; the second write, after the
    # deletion, calls nothing.
    nm = classes.NodeMap()
    pq.NodeMap_LoadXMLFromString(nm, X)
    a = pq.NodeMap_GetNode(nm, "A")
    events, inside = [], threading.Event()

    class Waits(NodeCallback):
        def CallbackFunction(self, n):
            events.append("called")
            inside.set()
            until_deleting(holder)
            events.append("returned")

        def __del__(self):
            events.append("freed")

    cb = Waits()
    pq.RegisterNodeCallback(a, cb)
    pq.disown_NodeCallback(cb)
    holder = cb.this
    del cb
    writes = [threading.Thread(target=pq.CIntegerPtr_SetValue, args=(pq.new_CIntegerPtr(a), v)) for v in (1, 2)]
    writes[0].start()
    assert inside.wait(10)
    writes[1].start()
    pq.delete_NodeCallback(holder)
    for t in writes:
        t.join(20)
    assert [t.is_alive() for t in writes] == [False, False]
    assert events == ["called", "returned", "freed"]


@pytest.mark.timeout(60)
def test_a_callback_that_deletes_itself_while_its_other_call_runs_is_freed_by_the_last_call(
        pq, classes, NodeCallback):
    # The object is registered on nodes of two node maps. The first thread's
    # call stays inside until the deletion has begun; the second thread's
    # call deletes the object (from its own call: the deletion does not wait
    # for it, but for the first call). The object is freed once, by the call
    # that ends last, once it has returned: its Python object lets go of
    # itself first, so it would be given back within the delete_ if the C++
    # object died there.
    maps = [classes.NodeMap(), classes.NodeMap()]
    for nm in maps:
        pq.NodeMap_LoadXMLFromString(nm, X)
    first_map, second_map = (pq.NodeMap_GetNode(nm, "A") for nm in maps)
    events, inside = [], threading.Event()

    class Deletes(NodeCallback):
        def CallbackFunction(self, n):
            if threading.current_thread().name == "first":
                events.append("called first")
                inside.set()
                until_deleting(holder)
                events.append("returned first")
                return
            events.append("called second")
            del self
            pq.delete_NodeCallback(holder)
            events.append("deleted")
            events.append("returned second")

        def __del__(self):
            events.append("freed")

    cb = Deletes()
    pq.RegisterNodeCallback(first_map, cb)
    pq.RegisterNodeCallback(second_map, cb)
    pq.disown_NodeCallback(cb)
    holder = cb.this
    del cb
    writes = [threading.Thread(target=pq.CIntegerPtr_SetValue, args=(pq.new_CIntegerPtr(n), 1), name=name)
              for n, name in ((first_map, "first"), (second_map, "second"))]
    writes[0].start()
    assert inside.wait(10)
    writes[1].start()
    for t in writes:
        t.join(20)
    assert [t.is_alive() for t in writes] == [False, False]
    assert events == ["called first", "called second", "returned first", "deleted", "returned second", "freed"]
