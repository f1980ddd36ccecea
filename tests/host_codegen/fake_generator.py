#!/usr/bin/env python3
"""A stand-in for the code generator's command-line script. It records its working folder
and arguments (FAKEGEN_RECORD: each followed by a NUL byte), echoes its arguments as a log
event, copies the bytes of FAKEGEN_LINES to its standard output as they are, then ends
with the status in FAKEGEN_STATUS, or by the signal in FAKEGEN_SIGNAL."""
import json
import os
import sys


def main():
    args = sys.argv[1:]
    record = os.environ.get("FAKEGEN_RECORD")
    if record:
        with open(record, "wb") as f:
            for item in [os.getcwd()] + sys.argv:
                f.write(os.fsencode(item) + b"\0")
    out = sys.stdout.buffer
    # Compact, as the driver reads it: no blank after a colon.
    event = {"event": "log", "message": "args " + " | ".join(args)}
    out.write(json.dumps(event, separators=(",", ":")).encode() + b"\n")
    lines = os.environ.get("FAKEGEN_LINES")
    if lines:
        with open(lines, "rb") as f:
            out.write(f.read())
    out.flush()
    sig = os.environ.get("FAKEGEN_SIGNAL")
    if sig:
        os.kill(os.getpid(), int(sig))
    return int(os.environ.get("FAKEGEN_STATUS", "0"))


if __name__ == "__main__":
    sys.exit(main())
