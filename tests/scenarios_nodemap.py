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
