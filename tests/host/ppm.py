"""Reading the binary PPM files morvek writes (MORVEK_SCREENSHOT) and ImageMagick's
`import` makes, for the window tests."""


def read_ppm(path):
    """(width, height, raw RGB bytes) of an 8-bit binary PPM; raises ValueError otherwise."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("%s is not an 8-bit binary PPM" % path)
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[at:at + w * h * 3]
