#!/usr/bin/env python3
"""Writes the example data: one day of QX7ZB housekeeping frames as the live
logger keeps them (2020-09-12_brimsok.kss) and the same frames as a SatNOGS
export (2020-09-12_satnogs.csv). Deterministic: the same files on every run.

    python3 examples/make_examples.py [output directory]
"""
import datetime
import math
import os
import random
import sys

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD
DAY = datetime.datetime(2020, 9, 12, tzinfo=datetime.timezone.utc)

# Passes over the station: (start hour, start minute, minutes above the horizon).
PASSES = [(0, 0, 9), (1, 36, 11), (9, 58, 8), (11, 33, 12), (13, 10, 10), (21, 47, 11),
          (23, 22, 9)]
FRAME_INTERVAL = 15  # seconds between beacons

# One beacon cycle: main power most often, everything else in turn.
CYCLE = ["EM_MN", "V1_RL", "ER_MN", "V1_MS", "EM_MN", "CU_L", "A1_FLAGS", "EM_MN", "U2_RL",
         "A1_MAG", "EM_MN", "U2_MS", "CU_R_LOG", "EM_MN", "A1_GYRO", "A1_POSITION"]


def call_sign(call, ssid, last):
    padded = call.ljust(6)[:6]
    out = bytes((ord(c) << 1) & 0xFF for c in padded)
    return out + bytes([0x60 | (ssid << 1) | (1 if last else 0)])


def ax25_frame(text, counter):
    header = call_sign("CQ", 0, False) + call_sign("QX7ZB", 1, True) + bytes([0x03, 0xF0])
    # The satellite's own sub-header: frame counter, uptime and spare bytes.
    sub = counter.to_bytes(4, "big") + (counter * 20).to_bytes(4, "big") + bytes([0x01, 0x00, 0xC0,
                                                                                 0xDB, 0x00, 0x00, 0x00])
    assert len(header) + len(sub) == 31
    return header + sub + text.encode("ascii")


def kiss_escape(data):
    out = bytearray()
    for b in data:
        if b == FEND:
            out += bytes([FESC, TFEND])
        elif b == FESC:
            out += bytes([FESC, TFESC])
        else:
            out.append(b)
    return bytes(out)


def telemetry_line(kind, t, rng, phase):
    sun = max(0.0, math.sin(phase))  # in sunlight or not
    a, b = kind.split("_", 1)
    if kind in ("EM_MN", "ER_MN"):
        volt = 4050 + int(120 * sun) + rng.randint(-15, 15) - (20 if kind == "ER_MN" else 0)
        solar = int(5300 * sun) + rng.randint(0, 40)
        current = int(80 + 320 * sun) + rng.randint(-10, 10)
        power = round(current * volt / 1e6)
        peak = power + rng.randint(0, 1)
        temp = 18 + int(9 * sun) + rng.randint(-1, 1)
        cpu = 3300 + rng.randint(-8, 8)
        values = [volt, solar, current, power, peak, temp, cpu]
    elif kind in ("V1_RL", "U2_RL"):
        values = [3300 + rng.randint(-6, 6), 7400 + int(60 * sun) + rng.randint(-20, 20),
                  21 + int(6 * sun) + rng.randint(-1, 1), 27 + int(8 * sun) + rng.randint(-1, 2),
                  "0x%02X" % rng.choice([0x1F, 0x1F, 0x1D, 0x3F])]
    elif kind in ("V1_MS", "U2_MS"):
        values = [rng.randint(-112, -95), rng.randint(-84, -62), rng.randint(-420, 420)]
    elif kind in ("CU_L", "CU_R_LOG"):
        values = [3295 + rng.randint(-5, 5), 22 + int(7 * sun) + rng.randint(-1, 1),
                  "0x%X" % rng.choice([0x3, 0x3, 0x7])]
    elif kind == "A1_FLAGS":
        values = [rng.choice([1, 2, 2, 3]), rng.choice([17, 17, 19]), "0x%X" % rng.choice([0, 0, 0, 4])]
    elif kind == "A1_MAG":
        values = [int(21000 * math.cos(phase * 3)) + rng.randint(-300, 300),
                  int(15000 * math.sin(phase * 3)) + rng.randint(-300, 300),
                  int(38000 * math.sin(phase * 1.5)) + rng.randint(-300, 300)]
    elif kind == "A1_GYRO":
        values = [rng.randint(-40, 40), rng.randint(-40, 40), rng.randint(-15, 15)]
    else:  # A1_POSITION
        lat = 51.6 * math.sin(phase)
        lon = ((phase * 57.2958 * 4.1) % 360) - 180
        values = ["%.6f" % lat, "%.6f" % lon]
    return ",".join([a, b, str(t)] + [str(v) for v in values])


def frames():
    rng = random.Random(20200912)
    counter = 1000
    index = 0
    for hour, minute, length in PASSES:
        start = DAY + datetime.timedelta(hours=hour, minutes=minute)
        for k in range(length * 60 // FRAME_INTERVAL):
            received = start + datetime.timedelta(seconds=k * FRAME_INTERVAL,
                                                  milliseconds=rng.randint(0, 999))
            # The satellite stamps its beacon a moment before the station hears it;
            # the first beacon of the day was sent at midnight exactly.
            sent = int(received.timestamp()) - (0 if (hour, minute, k) == (0, 0, 0) else rng.randint(0, 2))
            phase = (sent % 5640) / 5640 * 2 * math.pi  # a 94-minute orbit
            kind = CYCLE[index % len(CYCLE)]
            yield received, ax25_frame(telemetry_line(kind, sent, rng, phase), counter)
            counter += 1
            index += 1


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    all_frames = list(frames())
    with open(os.path.join(out_dir, "2020-09-12_brimsok.kss"), "wb") as kss:
        for received, frame in all_frames:
            stamp = received.strftime("%Y-%m-%d %H:%M:%S.") + "%03d UTC" % (received.microsecond // 1000)
            kss.write(bytes([FEND, 0x09]) + stamp.encode("ascii") + bytes([FEND]))
            kss.write(bytes([FEND, 0x00]) + kiss_escape(frame) + bytes([FEND]))
    lines = [received.strftime("%Y-%m-%d %H:%M:%S") + "|" + frame.hex().upper()
             for received, frame in all_frames]
    # Two stations uploaded one frame twice; the import keeps one of them.
    lines.insert(40, lines[40])
    with open(os.path.join(out_dir, "2020-09-12_satnogs.csv"), "wb") as csv:
        # Newest first, as the SatNOGS database exports them.
        for line in reversed(lines):
            csv.write(line.encode("ascii") + b"\r\n")
    print("%d frames written to %s" % (len(all_frames), out_dir))


if __name__ == "__main__":
    main()
