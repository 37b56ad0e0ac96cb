#!/usr/bin/python3
# Reads a GIF back for the tests. Pillow decodes the frames as a viewer
# composes them and writes them to RGB_OUT, one after another, 3 bytes a
# pixel; a walk over the file's blocks prints what each frame stores:
#   size W H
#   loop N                      (the NETSCAPE2.0 count; absent: no loop block)
#   frame DELAY_CS DISPOSAL X Y W H LOCAL PILLOW_MS
# usage: gif_dump.py FILE.gif RGB_OUT
import struct
import sys

from PIL import Image


def sub_blocks(data, at):
    """The concatenated sub-blocks starting at `at`, and the offset after them."""
    body = b""
    while True:
        n = data[at]
        at += 1
        if n == 0:
            return body, at
        body += data[at:at + n]
        at += n


def walk(data):
    if data[:6] not in (b"GIF87a", b"GIF89a"):
        raise SystemExit("not a GIF")
    width, height, packed = struct.unpack("<HHB", data[6:11])
    at = 13
    if packed & 0x80:
        at += 3 << ((packed & 7) + 1)
    loop = None
    frames = []
    control = (0, 0)
    while at < len(data):
        kind = data[at]
        at += 1
        if kind == 0x3B:
            break
        if kind == 0x21:
            label = data[at]
            body, at = sub_blocks(data, at + 1)
            if label == 0xF9:
                control = ((body[0] >> 2) & 7, struct.unpack("<H", body[1:3])[0])
            elif label == 0xFF and body[:11] == b"NETSCAPE2.0":
                loop = struct.unpack("<H", body[12:14])[0]
        elif kind == 0x2C:
            x, y, w, h, flags = struct.unpack("<HHHHB", data[at:at + 9])
            at += 9
            if flags & 0x80:
                at += 3 << ((flags & 7) + 1)
            _, at = sub_blocks(data, at + 1)
            frames.append((control[1], control[0], x, y, w, h, 1 if flags & 0x80 else 0))
            control = (0, 0)
        else:
            raise SystemExit("bad block 0x%02x at %d" % (kind, at - 1))
    return width, height, loop, frames


def main():
    path, rgb_out = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        data = f.read()
    width, height, loop, frames = walk(data)
    image = Image.open(path)
    durations = []
    with open(rgb_out, "wb") as out:
        for i in range(image.n_frames):
            image.seek(i)
            durations.append(image.info.get("duration", -1))
            out.write(image.convert("RGB").tobytes())
    if len(durations) != len(frames):
        raise SystemExit("Pillow sees %d frames, the blocks %d" % (len(durations), len(frames)))
    print("size", width, height)
    if loop is not None:
        print("loop", loop)
    for frame, ms in zip(frames, durations):
        print("frame", *frame, ms)


main()
