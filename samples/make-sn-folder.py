#!/usr/bin/env python3
"""Writes the demo's serial-number folder: five 384-byte SFP code files.

Each file is what the automatic writer puts into one module: A0h bytes 0-255
(the identity block with valid CC_BASE and CC_EXT, then a blank upper half)
followed by A2h bytes 128-255 (the user area). Identities are made up for the
demo; only the serial number and the user area's lot line differ between
files. Run it again to get the very same bytes:

    python3 samples/make-sn-folder.py [FOLDER]   # default: samples/sn-folder
"""

import pathlib
import sys

SERIAL_NUMBERS = [f"TVD2506{n:04d}" for n in range(101, 106)]
DATE_CODE = "250601"


def text_field(block, offset, width, text):
    data = text.encode("ascii")[:width]
    block[offset:offset + width] = data + b" " * (width - len(data))


def identity_block(serial_number):
    block = bytearray(128)
    block[0] = 0x03            # SFP or SFP+
    block[1] = 0x04            # serial ID defined by two-wire interface
    block[2] = 0x07            # LC connector
    block[3] = 0x20            # 10GBASE-LR
    block[11] = 0x06           # 64B/66B
    block[12] = 103            # nominal bit rate, 100 Mb/s
    block[14] = 10             # single-mode length, km
    block[15] = 100            # single-mode length, 100 m
    text_field(block, 20, 16, "TAVREL DEMO")
    text_field(block, 40, 16, "TVR-SFP10G-LR")
    text_field(block, 56, 4, "1.0A")
    block[60:62] = (1310).to_bytes(2, "big")  # wavelength, nm
    block[65] = 0x1A           # TX_DISABLE, TX_FAULT, LOS
    text_field(block, 68, 16, serial_number)
    text_field(block, 84, 8, DATE_CODE)
    block[92] = 0x68           # diagnostics present, internally calibrated
    block[93] = 0xF0           # alarm flags, soft controls
    block[94] = 0x06           # SFF-8472 compliance
    block[63] = sum(block[0:63]) % 256
    block[95] = sum(block[64:95]) % 256
    return block


def a2_user_area(serial_number):
    # Erased EEPROM reads 0xFF; the first line records the lot.
    area = bytearray(b"\xff" * 128)
    line = f"TAVREL DEMO LOT {DATE_CODE} {serial_number}".encode("ascii")
    area[0:len(line)] = line
    return area


def code_file(serial_number):
    data = identity_block(serial_number) + bytearray(128) + a2_user_area(serial_number)
    assert len(data) == 384
    return bytes(data)


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                          pathlib.Path(__file__).parent / "sn-folder")
    folder.mkdir(parents=True, exist_ok=True)
    for serial_number in SERIAL_NUMBERS:
        (folder / f"{serial_number}.bin").write_bytes(code_file(serial_number))


if __name__ == "__main__":
    main()
