"""Node maps reloaded or deleted while other threads use their nodes, and an
exit while node callbacks run on a map being written. The users get the SDK's
GENICAM_ERR_ACCESS from nodes their map let go of; nothing else may happen."""
from scenarios import Scenario

PRELUDE = """
from helpers import director_class
NodeCallback = director_class(m, "NodeCallback", ["CallbackFunction"])
N = 400
X = ('<RegisterDescription>' + ''.join(
    f'<Integer Name="N{{i}}"><Value>{{i}}</Value><Min>0</Min><Max>100000</Max>'
    f'<ToolTip>node {{i}} of a long description</ToolTip></Integer>' for i in range(N)) +
    '<IntSwissKnife Name="Sum"><pVariable Name="A">N1</pVariable><pVariable Name="B">N2</pVariable>'
    '<Formula>A + B</Formula></IntSwissKnife></RegisterDescription>')
stop = time.monotonic() + 2.0
errors = []

def refused(e):
    # Only the SDK's refusal of a node its map let go of is expected (the
    # message ends with the error's code; the class's errorcode is shared
    # by all threads).
    if not str(e).endswith(f"[{{m.GENICAM_ERR_ACCESS}}]"):
        errors.append(repr(e))

def use_nodes(get_map, k):
    # Looks nodes up, reads, writes and names them; every proxy is freed at once.
    i = k
    while time.monotonic() < stop:
        i = (i + 7) % N
        try:
            node = m.NodeMap_GetNode(get_map(), f"N{{i}}")
            if node is None:
                continue
            p = m.new_CIntegerPtr(node)
            m.CIntegerPtr_GetValue(p)
            m.CIntegerPtr_SetValue(p, i + 1)
            m.INode_GetName(node)
            m.INode_GetToolTip(node)
            m.CIntegerPtr_GetMax(p)
            m.delete_CIntegerPtr(p)
        except m.QuorvaneException as e:
            refused(e)
        except (TypeError, ValueError):
            pass   # the map proxy was deleted under this thread

def finish(threads):
    for t in threads:
        t.join(10)
    print("errors", errors[:3], "alive", any(t.is_alive() for t in threads))
"""

CLEAN = r"errors \[\] alive False"

SCENARIOS = {
    "reload while other threads use the nodes": Scenario("""
        nm = m.new_NodeMap(); m.NodeMap_LoadXMLFromString(nm, X)

        def reload():
            while time.monotonic() < stop:
                m.NodeMap_LoadXMLFromString(nm, X)
        threads = [threading.Thread(target=reload)] + [
            threading.Thread(target=use_nodes, args=(lambda: nm, k)) for k in range(4)]
        for t in threads:
            t.start()
        finish(threads)
        """, limit=30, expect=CLEAN),

    "delete while other threads use the nodes": Scenario("""
        # Each round: a fresh map, its nodes handed to four threads that read,
        # write and name them, and the map deleted under them.
        held = []

        def hammer(k):
            i = k
            while time.monotonic() < stop:
                nodes = list(held)
                if not nodes:
                    continue
                node, p = nodes[i % len(nodes)]
                i += 1
                try:
                    m.CIntegerPtr_SetValue(p, i % 1000)
                    m.CIntegerPtr_GetValue(p)
                    m.INode_GetName(node)
                    m.INode_GetDisplayName(node)
                except m.QuorvaneException as e:
                    refused(e)
        threads = [threading.Thread(target=hammer, args=(k,)) for k in range(4)]
        for t in threads:
            t.start()
        while time.monotonic() < stop:
            nm = m.new_NodeMap(); m.NodeMap_LoadXMLFromString(nm, X)
            nodes = [m.NodeMap_GetNode(nm, f"N{i}") for i in range(0, N, 40)]
            held[:] = [(n, m.new_CIntegerPtr(n)) for n in nodes]
            time.sleep(0.002)
            m.delete_NodeMap(nm)
            time.sleep(0.002)
        finish(threads)
        """, limit=30, expect=CLEAN),

    "a map deleted inside a cycle of waits refuses its holder too": Scenario("""
        # T1, inside a callback on map a, reads map b; T2, inside a callback
        # on b, deletes a. Waiting for a's lock would close a cycle, so the
        # delete returns at once and T1 retires a as it gives a back; from the
        # delete on, a's nodes refuse every thread, T1 included, and a's
        # callbacks run no more.
        Y = ('<RegisterDescription><Integer Name="V"><Value>5</Value></Integer>'
             '<Integer Name="W"><Value>6</Value></Integer></RegisterDescription>')

        def outcome(f):
            # ("ok", result), or the SDK error's code with whether it names a deadlock.
            try:
                return ("ok", f())
            except m.QuorvaneException as e:
                text = str(e)
                return (int(text[text.rindex("[") + 1:-1]), "deadlock" in text)

        def meet(barrier):
            try:
                barrier.wait(5)
            except threading.BrokenBarrierError:
                pass

        def new_map():
            nm = m.new_NodeMap()
            m.NodeMap_LoadXMLFromString(nm, Y)
            return nm

        def ptr(nm, name):
            return m.new_CIntegerPtr(m.NodeMap_GetNode(nm, name))

        refusal = (m.GENICAM_ERR_ACCESS, False)
        results = []
        for _ in range(8):
            a, b = new_map(), new_map()
            va, wa, vb = ptr(a, "V"), ptr(a, "W"), ptr(b, "V")
            both, waiting = threading.Barrier(2), threading.Event()
            seen, late = {}, []

            class OnA(NodeCallback):      # T1, inside a's lock
                def CallbackFunction(self, n):
                    meet(both)
                    waiting.set()
                    seen["b"] = outcome(lambda: m.CIntegerPtr_GetValue(vb))   # waits for T2 to give b back
                    seen["read a"] = outcome(lambda: m.CIntegerPtr_GetValue(wa))
                    seen["write a"] = outcome(lambda: m.CIntegerPtr_SetValue(wa, 9))
                    seen["name a"] = outcome(lambda: m.INode_GetName(n))

            class OnB(NodeCallback):      # T2, inside b's lock
                def CallbackFunction(self, n):
                    meet(both)
                    waiting.wait(5)
                    time.sleep(0.1)        # T1 now waits for b's lock
                    m.delete_NodeMap(a)
                    seen["deleted"] = True

            class Late(NodeCallback):     # after OnA on a's V: a is gone by then
                def CallbackFunction(self, n):
                    late.append(1)

            cbs = [OnA(), Late(), OnB()]
            m.RegisterNodeCallback(m.NodeMap_GetNode(a, "V"), cbs[0])
            m.RegisterNodeCallback(m.NodeMap_GetNode(a, "V"), cbs[1])
            m.RegisterNodeCallback(m.NodeMap_GetNode(b, "V"), cbs[2])
            threads = [threading.Thread(target=lambda p=p: outcome(lambda: m.CIntegerPtr_SetValue(p, 1)))
                       for p in (va, vb)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(10)
            if any(t.is_alive() for t in threads):
                errors.append("hung")
                break
            after = (outcome(lambda: m.CIntegerPtr_GetValue(va)), outcome(lambda: m.CIntegerPtr_SetValue(wa, 3)))
            if seen.get("b") == ("ok", 1):     # the value T2 wrote
                # The delete returned before T1 got b: everything T1 did with a came after it.
                results.append((seen["read a"], seen["write a"], seen["name a"], late, after))
            elif seen.get("b") != (m.GENICAM_ERR_ACCESS, True):
                # Otherwise T1's wait for b was the one refused, and a went once T1 gave it back.
                errors.append(repr(seen))
            m.DeregisterNodeCallback(cbs[2])
            m.delete_NodeMap(b)
            if len(results) >= 3:
                break
        wrong = [r for r in results if r != (refusal, refusal, refusal, [], (refusal, refusal))]
        print("errors", errors[:3], "rounds", len(results) > 0, "wrong", wrong[:2])
        """, limit=60, expect=r"errors \[\] rounds True wrong \[\]"),

    "exit while node callbacks run on a map being written": Scenario("""
        # Daemon threads write nodes whose Python callbacks read the map; the
        # program ends meanwhile, and the map is deleted as the interpreter
        # finishes, with the writers inside it or waiting for it.
        nm = m.new_NodeMap(); m.NodeMap_LoadXMLFromString(nm, X)
        seen = [0]

        class Reading(NodeCallback):
            def CallbackFunction(self, node):
                seen[0] += 1
                m.INode_GetName(node)
                m.CIntegerPtr_GetValue(m.new_CIntegerPtr(m.NodeMap_GetNode(nm, "Sum")))

        callbacks = [Reading() for _ in range(3)]
        for i, cb in enumerate(callbacks):
            m.RegisterNodeCallback(m.NodeMap_GetNode(nm, f"N{i + 1}"), cb)

        def write(k):
            node = m.NodeMap_GetNode(nm, f"N{k % 3 + 1}")
            p = m.new_CIntegerPtr(node)
            i = 0
            while True:
                i += 1
                try:
                    m.CIntegerPtr_SetValue(p, i % 1000)
                except m.QuorvaneException:
                    pass
        for k in range(4):
            threading.Thread(target=write, args=(k,), daemon=True).start()
        while seen[0] < 200:
            time.sleep(0.001)
        print("ending", flush=True)
        """, limit=30, expect="ending"),
}
