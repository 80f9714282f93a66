"""Node maps reloaded or deleted while other threads use their nodes."""
from scenarios import Scenario

PRELUDE = """
X = '<RegisterDescription><Integer Name="A"><Value>1</Value></Integer></RegisterDescription>'
nm = m.new_NodeMap(); m.NodeMap_LoadXMLFromString(nm, X)
stop = time.monotonic() + 2.0
"""

SCENARIOS = {
    "reload while another thread reads a node": Scenario("""
        def reload():
            while time.monotonic() < stop:
                m.NodeMap_LoadXMLFromString(nm, X)
        t = threading.Thread(target=reload); t.start()
        while time.monotonic() < stop:
            p = m.new_CIntegerPtr(m.NodeMap_GetNode(nm, "A"))
            try:
                m.CIntegerPtr_GetValue(p)
            except m.QuorvaneException:
                pass
        t.join()
        """),
}
