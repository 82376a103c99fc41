#!/usr/bin/env python3
"""Sends AIS message 21 (aid-to-navigation report) of one MMSI to a UDP port over and over, as a shore
receiver's feed would, until its time is up: the Windows programs under Wine must take it from outside.

Usage: send_msg21.py PORT MMSI NAME SECONDS
"""
import socket
import sys
import time


def sixbit_text(text, chars):
    out = []
    for c in text.upper().ljust(chars, "@")[:chars]:
        v = ord(c)
        out.append(v - 64 if v >= 64 else v)
    return out


def payload(mmsi, name):
    fields = [(21, 6), (0, 2), (mmsi, 30), (1, 5)]
    fields += [(v, 6) for v in sixbit_text(name, 20)]
    # accuracy, longitude and latitude "not available", dimensions, EPFD, second, flags
    fields += [(0, 1), (181 * 600000, 28), (91 * 600000, 27), (0, 30), (0, 4), (60, 6), (0, 1), (0, 8),
               (0, 1), (0, 1), (0, 1), (0, 1)]
    bits = "".join(format(v, "0%db" % n) for v, n in fields)
    fill = (-len(bits)) % 6
    bits += "0" * fill
    armoured = ""
    for i in range(0, len(bits), 6):
        v = int(bits[i:i + 6], 2)
        armoured += chr(v + 48 if v < 40 else v + 56)
    return armoured, fill


def sentence(mmsi, name):
    data, fill = payload(mmsi, name)
    body = "AIVDM,1,1,,A,%s,%d" % (data, fill)
    checksum = 0
    for c in body:
        checksum ^= ord(c)
    return "!%s*%02X\r\n" % (body, checksum)


def main():
    port, mmsi, name, seconds = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
    line = sentence(mmsi, name).encode("ascii")
    end = time.monotonic() + seconds
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        while time.monotonic() < end:
            sock.sendto(line, ("127.0.0.1", port))
            time.sleep(0.2)


if __name__ == "__main__":
    main()
