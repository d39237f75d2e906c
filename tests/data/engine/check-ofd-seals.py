#!/usr/bin/env python3
"""Checks the seals of an OFD package as a reader apart from the engine does: the package is read
with Python's zipfile (names not flagged UTF-8 decoded as the encoding given, cp437 by default),
every reference's SM3 value (computed here) is compared with its check value, and each signed
value's hash of its Signature.xml and its SM2 signature (by openssl, with the certificate it
holds) are checked. Prints "ok" and the number of seals checked, or what failed.

Usage: check-ofd-seals.py PACKAGE [ENCODING]
"""
import base64
import os
import posixpath
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

IV = [0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600, 0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E]


def rotl(x, n):
    n %= 32
    return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF


def sm3(data):
    """SM3 (GB/T 32905) of the bytes."""
    length = len(data) * 8
    data = data + b"\x80" + b"\x00" * ((55 - len(data)) % 64) + length.to_bytes(8, "big")
    v = IV[:]
    for block in range(0, len(data), 64):
        w = [int.from_bytes(data[block + 4 * i:block + 4 * i + 4], "big") for i in range(16)]
        for j in range(16, 68):
            x = w[j - 16] ^ w[j - 9] ^ rotl(w[j - 3], 15)
            w.append((x ^ rotl(x, 15) ^ rotl(x, 23)) ^ rotl(w[j - 13], 7) ^ w[j - 6])
        w1 = [w[j] ^ w[j + 4] for j in range(64)]
        a, b, c, d, e, f, g, h = v
        for j in range(64):
            t = 0x79CC4519 if j < 16 else 0x7A879D8A
            ss1 = rotl((rotl(a, 12) + e + rotl(t, j)) & 0xFFFFFFFF, 7)
            ss2 = ss1 ^ rotl(a, 12)
            ff = (a ^ b ^ c) if j < 16 else ((a & b) | (a & c) | (b & c))
            gg = (e ^ f ^ g) if j < 16 else ((e & f) | (~e & g))
            tt1 = (ff + d + ss2 + w1[j]) & 0xFFFFFFFF
            tt2 = (gg + h + ss1 + w[j]) & 0xFFFFFFFF
            d, c, b, a = c, rotl(b, 9), a, tt1
            h, g, f, e = g, rotl(f, 19), e, tt2 ^ rotl(tt2, 9) ^ rotl(tt2, 17)
        v = [x ^ y for x, y in zip(v, [a, b, c, d, e, f, g, h])]
    return b"".join(x.to_bytes(4, "big") for x in v)


def der(data, at):
    """(tag, start of the value, its end, end of the element) of the DER element at `at`."""
    tag, n = data[at], data[at + 1]
    at += 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(data[at:at + k], "big")
        at += k
    return tag, at, at + n


def elements(data, start, end):
    out = []
    while start < end:
        tag, value, stop = der(data, start)
        out.append((tag, start, value, stop))
        start = stop
    return out


def local(tag):
    return tag.rsplit("}", 1)[-1]


def child(node, name):
    for c in node:
        if local(c.tag) == name:
            return c
    return None


def resolve(base, ref):
    ref = ref.strip().replace("\\", "/")
    path = ref[1:] if ref.startswith("/") else posixpath.join(posixpath.dirname(base), ref)
    return posixpath.normpath(path)


def check_value(package, base, signature):
    """Why the signed value fails, or None."""
    root = ET.fromstring(signature)
    value = package.read(resolve(base, child(root, "SignedValue").text))
    top = elements(value, *der(value, 0)[1:3])
    tbs, cert, sig = top[0], top[1], top[3]
    tbs_bytes = value[tbs[1]:tbs[3]]
    fields = elements(value, tbs[2], tbs[3])
    data_hash = value[fields[3][2] + 1:fields[3][3]]
    if data_hash != sm3(signature):
        return "the signed value's hash is not that of " + base
    with tempfile.TemporaryDirectory() as work:
        paths = {k: os.path.join(work, k) for k in ("cert.der", "tbs.bin", "sig.bin", "pub.pem")}
        with open(paths["cert.der"], "wb") as f:
            f.write(value[cert[2]:cert[3]])
        with open(paths["tbs.bin"], "wb") as f:
            f.write(tbs_bytes)
        with open(paths["sig.bin"], "wb") as f:
            f.write(value[sig[2] + 1:sig[3]])
        steps = [["openssl", "x509", "-inform", "DER", "-in", paths["cert.der"], "-pubkey", "-noout", "-out", paths["pub.pem"]],
                 ["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", paths["pub.pem"], "-rawin", "-digest", "sm3",
                  "-pkeyopt", "distid:1234567812345678", "-in", paths["tbs.bin"], "-sigfile", paths["sig.bin"]]]
        for step in steps:
            run = subprocess.run(step, capture_output=True)
            if run.returncode != 0:
                return "openssl " + step[1] + ": " + run.stderr.decode(errors="replace").strip()
    return None


def main():
    if sm3(b"abc").hex() != "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0":
        print("the SM3 here is wrong")
        return 1
    encoding = sys.argv[2] if len(sys.argv) > 2 else None
    package = zipfile.ZipFile(sys.argv[1], metadata_encoding=encoding) if encoding else zipfile.ZipFile(sys.argv[1])
    seals = 0
    ofd = ET.fromstring(package.read("OFD.xml"))
    for body in ofd:
        listed = child(body, "Signatures")
        if listed is None:
            continue
        list_path = resolve("OFD.xml", listed.text)
        for entry in ET.fromstring(package.read(list_path)):
            if local(entry.tag) != "Signature":
                continue
            base = resolve(list_path, entry.get("BaseLoc"))
            signature = package.read(base)
            references = child(child(ET.fromstring(signature), "SignedInfo"), "References")
            for ref in references:
                name = resolve(base, ref.get("FileRef"))
                try:
                    data = package.read(name)
                except KeyError:
                    print("no entry named " + name)
                    return 1
                if base64.b64encode(sm3(data)).decode() != child(ref, "CheckValue").text.strip():
                    print("the check value of " + name + " does not match")
                    return 1
            failure = check_value(package, base, signature)
            if failure:
                print(failure)
                return 1
            seals += 1
    print("ok %d" % seals)
    return 0


if __name__ == "__main__":
    sys.exit(main())
