# A network boot program for PC BIOS clients: the PXE ROM loads it at 0000:7C00 and jumps to
# it in real mode. It writes its marker to the first serial port directly (no BIOS call, so it
# shows whatever console the firmware uses) and halts, leaving the processor idle.
        .code16
        .text
        .globl  _start
_start:
        cli
        xorw    %ax, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movw    $0x7c00, %sp
        ljmp    $0, $start0             # run at 0000:7C00 whatever CS:IP the ROM used
start0:
        # COM1: 115200 baud, 8 data bits, no parity, one stop bit, FIFOs on.
        movw    $0x3f9, %dx
        xorb    %al, %al
        outb    %al, %dx                # no interrupts
        movw    $0x3fb, %dx
        movb    $0x80, %al
        outb    %al, %dx                # divisor latch
        movw    $0x3f8, %dx
        movb    $0x01, %al
        outb    %al, %dx
        movw    $0x3f9, %dx
        xorb    %al, %al
        outb    %al, %dx
        movw    $0x3fb, %dx
        movb    $0x03, %al
        outb    %al, %dx
        movw    $0x3fa, %dx
        movb    $0xc7, %al
        outb    %al, %dx
        movw    $0x3fc, %dx
        movb    $0x03, %al
        outb    %al, %dx

        movw    $marker, %si
        cld
next:
        lodsb
        testb   %al, %al
        jz      done
        movb    %al, %bl
        movw    $0x3fd, %dx
wait:
        inb     %dx, %al
        testb   $0x20, %al              # transmitter holding register empty
        jz      wait
        movw    $0x3f8, %dx
        movb    %bl, %al
        outb    %al, %dx
        jmp     next
done:
        hlt
        jmp     done

marker:
        .ascii  "\r\n"
        .ascii  MARKER
        .asciz  "\r\n"
