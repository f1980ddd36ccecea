#!/usr/bin/env python3
"""Reads a post-mortem report with json.load (strict UTF-8) and prints every value on a
line of its own: "path=value" for a scalar (value in JSON, non-ASCII as it is), "path#=N"
for an array of N entries, "path{}=N" for an object of N keys. Paths join keys and array
indices with dots. Exit status 1 with the reason when the file is not valid JSON."""
import json
import sys


def walk(path, value, out):
    if isinstance(value, dict):
        out.append(f"{path}{{}}={len(value)}")
        for key, item in value.items():
            walk(f"{path}.{key}" if path else key, item, out)
    elif isinstance(value, list):
        out.append(f"{path}#={len(value)}")
        for i, item in enumerate(value):
            walk(f"{path}.{i}", item, out)
    else:
        out.append(f"{path}={json.dumps(value, ensure_ascii=False)}")


def main():
    try:
        with open(sys.argv[1], encoding="utf-8", errors="strict") as f:
            report = json.load(f)
    except (OSError, ValueError) as e:
        print(f"not a JSON report: {e}", file=sys.stderr)
        return 1
    out = []
    walk("", report, out)
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
