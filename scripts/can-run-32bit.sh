#!/usr/bin/env bash
# Exits 0 when this kernel runs 32-bit x86 programs, 1 when it does not. It builds a tiny static
# 32-bit program with binutils and runs it: only the kernel decides, so nothing is assumed.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '.globl _start\n_start:\n movl $1, %%eax\n movl $42, %%ebx\n int $0x80\n' > "$work/p.s"
as --32 "$work/p.s" -o "$work/p.o" 2>/dev/null && ld -m elf_i386 "$work/p.o" -o "$work/p" 2>/dev/null ||
  { echo "can-run-32bit: binutils could not build the probe" >&2; exit 1; }
"$work/p" 2>/dev/null
[ $? -eq 42 ]
