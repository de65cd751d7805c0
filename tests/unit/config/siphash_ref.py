#!/usr/bin/env python3
"""Independent SipHash-c-d-128 for the tests: siphash_ref.py C D K0 K1 HEX...
prints the 16 output bytes of each message as hex, one line each."""
import sys

MASK = (1 << 64) - 1


def rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def sipround(v):
    v[0] = (v[0] + v[1]) & MASK
    v[1] = rotl(v[1], 13) ^ v[0]
    v[0] = rotl(v[0], 32)
    v[2] = (v[2] + v[3]) & MASK
    v[3] = rotl(v[3], 16) ^ v[2]
    v[0] = (v[0] + v[3]) & MASK
    v[3] = rotl(v[3], 21) ^ v[0]
    v[2] = (v[2] + v[1]) & MASK
    v[1] = rotl(v[1], 17) ^ v[2]
    v[2] = rotl(v[2], 32)


def siphash128(c, d, k0, k1, msg):
    v = [k0 ^ 0x736F6D6570736575, k1 ^ 0x646F72616E646F6D,
         k0 ^ 0x6C7967656E657261, k1 ^ 0x7465646279746573]
    v[1] ^= 0xEE
    padded = msg + bytes((8 - (len(msg) + 1) % 8) % 8) + bytes([len(msg) & 0xFF])
    for i in range(0, len(padded), 8):
        m = int.from_bytes(padded[i:i + 8], "little")
        v[3] ^= m
        for _ in range(c):
            sipround(v)
        v[0] ^= m
    v[2] ^= 0xEE
    for _ in range(d):
        sipround(v)
    h1 = v[0] ^ v[1] ^ v[2] ^ v[3]
    v[1] ^= 0xDD
    for _ in range(d):
        sipround(v)
    h2 = v[0] ^ v[1] ^ v[2] ^ v[3]
    return h1.to_bytes(8, "little") + h2.to_bytes(8, "little")


def main():
    c, d, k0, k1 = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3], 0), int(sys.argv[4], 0)
    for hexmsg in sys.argv[5:]:
        print(siphash128(c, d, k0, k1, bytes.fromhex(hexmsg)).hex())


if __name__ == "__main__":
    main()
