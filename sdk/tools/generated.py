"""Files the SDK's generators write: each is rewritten only when its text
changes, or, with --check, only compared."""
import os


def refresh(files, check, root):
    """files: [(path, text)]. Writes the stale ones (unless check) and returns
    their paths relative to root; with check, prints them as out of date."""
    stale = []
    for path, text in files:
        current = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        if current == text:
            continue
        stale.append(os.path.relpath(path, root))
        if not check:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if check and stale:
        print("out of date: " + ", ".join(stale))
    return stale
