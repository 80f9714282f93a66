"""Writes and builds a SWIG module of about the module's size, for the start-up
figures of bench/footprint.py: CLASSES small classes of METHODS methods each
(SWIG adds new_, delete_, _swigregister and _swiginit to each), wrapped with
SWIG 4 (-threads) as the node pointer peers are, into <build>/bench/peers.
Run by bench/footprint.py --peer; never part of the build or the tests.

    /usr/bin/python3 bench/peers/big_swig.py [build dir]
"""
import os
import subprocess
import sys
import sysconfig

CLASSES, METHODS = 500, 8


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build")
    out = os.path.join(build, "bench", "peers")
    os.makedirs(out, exist_ok=True)
    ext = sysconfig.get_config_var("EXT_SUFFIX")
    target = os.path.join(out, "_peer_big" + ext)
    if os.path.exists(target):
        return
    subprocess.run(["bash", os.path.join(root, "bench", "peers", "build.sh"), build], check=True,
                   stdout=subprocess.DEVNULL)  # installs SWIG where it is missing
    header = ["#pragma once", "#include <cstdint>", "namespace big {"]
    for c in range(CLASSES):
        header.append(f"class Big{c} {{\npublic:")
        for m in range(METHODS):
            if m % 2:
                header.append(f"    void Set{m}(int64_t v) {{ v_{m} = v; }}")
            else:
                header.append(f"    int64_t Get{m}(int64_t add) const {{ return v_{m} + add; }}")
        header.append("private:\n" + "".join(f"    int64_t v_{m} = {m};\n" for m in range(METHODS)) + "};")
    header.append("}  // namespace big")
    with open(os.path.join(out, "big.h"), "w") as f:
        f.write("\n".join(header) + "\n")
    with open(os.path.join(out, "peer_big.i"), "w") as f:
        f.write('%module peer_big\n%{\n#include "big.h"\n%}\n%include <stdint.i>\n%include "big.h"\n')
    wrap = os.path.join(out, "peer_big_wrap.cxx")
    subprocess.run(["swig4.0", "-c++", "-python", "-threads", "-o", wrap, "-outdir", out,
                    os.path.join(out, "peer_big.i")], check=True)
    inc = sysconfig.get_paths()["include"]
    subprocess.run(["g++", "-O2", "-std=c++20", "-shared", "-fPIC", "-w", f"-I{inc}", f"-I{out}", wrap, "-o", target],
                   check=True)


if __name__ == "__main__":
    main()
