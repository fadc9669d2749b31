#!/usr/bin/env python3
"""Writes the example inputs of VaroProgrammer2 (run from anywhere; outputs go next to this script).

    python3 examples/make_examples.py               # program.hex, motor1.bin, motor2.bin, parameters.txt
    python3 examples/make_examples.py --bench DIR   # a 48 KB program and an engine file for timing runs

Everything is generated from the code below; the outputs are deterministic.
"""
import argparse
import os
import struct


def hex_records(data_at):
    """Intel HEX text for {address: bytes}, 16-byte data records, CRLF line ends, EOF record."""
    lines = []
    for address in sorted(data_at):
        data = data_at[address]
        for at in range(0, len(data), 16):
            chunk = data[at:at + 16]
            a = address + at
            record = bytes([len(chunk), a >> 8, a & 0xFF, 0]) + chunk
            check = (-sum(record)) & 0xFF
            lines.append(':' + (record + bytes([check])).hex().upper())
    lines.append(':00000001FF')
    return ('\r\n'.join(lines) + '\r\n').encode('ascii')


def engine_bin(load, word4, word5, description, table, program):
    """An engine .bin: header (text, table and program offsets, load address, two words),
    then the description, the table and the program, each behind its length."""
    text_offset = 12
    table_offset = text_offset + 1 + len(description)
    program_offset = table_offset + 1 + len(table)
    header = struct.pack('<6H', text_offset, table_offset, program_offset, load, word4, word5)
    return (header + bytes([len(description)]) + description + bytes([len(table)]) + table
            + struct.pack('<h', len(program)) + program)


def program_8051():
    """A small 8051 program: reset and interrupt vectors, start-up code, a main loop that
    polls a timer flag and toggles a port, a timer interrupt routine and a sine table."""
    image = {}
    image[0x0000] = bytes([0x02, 0x01, 0x00])             # LJMP start
    image[0x000B] = bytes([0x02, 0x01, 0x80])             # timer 0 vector: LJMP isr
    start = bytes([
        0x75, 0x81, 0x5F,        # MOV SP,#5Fh
        0x75, 0x89, 0x01,        # MOV TMOD,#01h
        0x75, 0x8C, 0xFC,        # MOV TH0,#0FCh
        0x75, 0x8A, 0x18,        # MOV TL0,#18h
        0xD2, 0xA9,              # SETB ET0
        0xD2, 0xAF,              # SETB EA
        0xD2, 0x8C,              # SETB TR0
        0x78, 0x30,              # MOV R0,#30h
        0xE4,                    # CLR A
        0xF6, 0x08,              # loop: MOV @R0,A ; INC R0
        0xB8, 0x40, 0xFB,        # CJNE R0,#40h,loop
        # main: wait for the tick flag, step the sine table onto port 1
        0x30, 0x00, 0xFD,        # JNB 00h,$
        0xC2, 0x00,              # CLR 00h
        0x90, 0x02, 0x00,        # MOV DPTR,#table
        0xE5, 0x30,              # MOV A,30h
        0x93,                    # MOVC A,@A+DPTR
        0xF5, 0x90,              # MOV P1,A
        0x05, 0x30,              # INC 30h
        0xE5, 0x30,              # MOV A,30h
        0x54, 0x3F,              # ANL A,#3Fh
        0xF5, 0x30,              # MOV 30h,A
        0x80, 0xE9,              # SJMP main
    ])
    image[0x0100] = start
    isr = bytes([
        0xC0, 0xE0,              # PUSH ACC
        0x75, 0x8C, 0xFC,        # MOV TH0,#0FCh
        0x75, 0x8A, 0x18,        # MOV TL0,#18h
        0xD2, 0x00,              # SETB 00h
        0xD0, 0xE0,              # POP ACC
        0x32,                    # RETI
    ])
    image[0x0180] = isr
    # 64-entry sine table, 0..254
    import math
    image[0x0200] = bytes(int(127 + 127 * math.sin(2 * math.pi * i / 64)) for i in range(64))
    # Version string as the firmware keeps it
    image[0x0240] = b'VaroDemo 1.0\x00'
    return image


def engine_program(length, seed):
    """Engine code words: a deterministic, non-repeating byte stream of the given length."""
    out = bytearray()
    x = seed
    while len(out) < length:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0xFF)
    out[-1] = 0x5A  # end marker, never the fill byte
    return bytes(out)


def table(extra):
    return bytes(range(0x20, 0x30)) + bytes(range(0x80, 0x80 + extra))


# Blocks end where the next "MOTOR1_PARAMS" line starts; every non-empty line after
# "MOTOR1_REGS" is one value, so nothing but values may stand there.
PARAMETERS = """\
MOTOR1_PARAMS = {
// Fan motor, 12 V, 4 pole pairs
MOTOR1_REGS
0x0400
0x0120
0b0000000000010110
1500
0x7FFF
0x0010

300
0X00C8
0x1F2
0b101
2048
0x0003

MOTOR1_PARAMS = {
// Pump motor, 24 V, 2 pole pairs
MOTOR1_REGS
0x0800
0x0090
0b0000000000001011
3000
0x3FFF
0x0020
600
0x0100
"""


def project(product, operation, hex_path, bin_path, info, protect, info_on, chksum, fill, fan_path, motor2):
    """An 18-line project file; paths relative to the folder the program is started from."""
    lines = ['VaroProgrammer Save File V2.3', str(product), str(operation), hex_path, bin_path, info,
             str(protect), str(info_on), '', '0', '0', '', '256000', '0', str(chksum), str(fill),
             fan_path, str(motor2)]
    return ('\n'.join(lines) + '\n').encode('ascii')


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--bench', metavar='DIR', help='write bench_program.hex and bench_motor1.bin into DIR')
    args = parser.parse_args()

    if args.bench:
        os.makedirs(args.bench, exist_ok=True)
        write(os.path.join(args.bench, 'bench_program.hex'), hex_records({0: engine_program(0xC000, 7)}))
        write(os.path.join(args.bench, 'bench_motor1.bin'),
              engine_bin(0x0000, 0x0001, 0x0002, b'Bench\nBench engine\nRev 1', table(4), engine_program(4096, 9)))
        return

    here = os.path.dirname(os.path.abspath(__file__))
    write(os.path.join(here, 'program.hex'), hex_records(program_8051()))
    write(os.path.join(here, 'motor1.bin'),
          engine_bin(0xE200, 0x0102, 0x0A0B, b'Pemtrox Varo Web Compiler\nFan motor FOC control v1.2\nRev C',
                     table(4), engine_program(2048, 1)))
    write(os.path.join(here, 'motor2.bin'),
          engine_bin(0x0000, 0x0201, 0x0C0D, b'Pemtrox Varo Web Compiler\nPump motor sensorless\nRev A',
                     table(0), engine_program(1024, 2)))
    write(os.path.join(here, 'parameters.txt'), PARAMETERS.encode('ascii'))
    # ZUNMB206 (product 10), "Generate flash .bin Image" (operation 10), info structure on.
    write(os.path.join(here, 'zunmb206-flash.mcp'),
          project(10, 10, 'program.hex', 'motor1.bin', '0x4FA0', 0, 2, 1, 0,
                  'motor2.bin', 0))


if __name__ == '__main__':
    main()
